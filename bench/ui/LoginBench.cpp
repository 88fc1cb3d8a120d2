// From the Login click to the painted scope list, against a Kea server with 1,000 subnets,
// next to the engine's own connection, read and classification of the same server: alternately
// in each iteration, so both see the same load. The window runs offscreen with the program's
// pages; the log is written as the tool writes it. Target: the window within 1.3 times the
// engine's time. The window reaches the server as the installed one does, through the DHCP
// server module loaded at the first login: that login's time, module load included, is
// reported on its own (first_login_ms), with the load itself (module_load_ms: from the click to
// the module loaded, at most); window_ms and the ratio are of the logins after it.
//
// Run: bench_ui_login [--benchmark_...]; needs the Kea programs (scripts/install-deps), started
// through the repository's scripts/kea. Takes about a minute.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "EngineRun.h"
#include "KeaTestServer.h"
#include "controls/AppMessages.h"
#include "controls/GridListCtrlEx.h"
#include "logging/LogWrapper.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/DhcpServerModule.h"
#include "platform/wnet/Logon.h"
#include "platform/wnet/WNet.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/DialogTemplate.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXEScopeListDlg.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/PxePage.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSubnets = 1000;
constexpr qint64 kAttemptTimeoutMs = 120000;

// When the last Login click was made, and when the module had been loaded (by the connection
// worker of the first login): the module's load, at most.
Clock::time_point lastClick;
std::atomic<Clock::time_point::rep> moduleLoadedAt{0};

struct Fixture {
    keatest::KeaTestServer server;
    std::string error;
    fs::path folder;
    fs::path startedIn = fs::current_path();

    Fixture() {
        char pattern[] = "/tmp/bwr-bench-login-XXXXXX";
        folder = mkdtemp(pattern);
        if (std::string missing = keatest::KeaTestServer::MissingPrograms(); !missing.empty()) {
            error = missing;
            return;
        }
        if (!server.Start(keatest::PlainConfig(kSubnets), &error)) {
            return;
        }
        setenv("BWR_DHCP_PORT", std::to_string(server.Port()).c_str(), 1);
        dhcpsapi::DhcpModuleReports reports;
        reports.error = [](const std::string& line) { std::cerr << "bench_ui_login: " << line << "\n"; };
        reports.loaded = [](const std::string&) { moduleLoadedAt = Clock::now().time_since_epoch().count(); };
        dhcpsapi::InstallDhcpServerModule(BWR_DHCP_MODULE_PATH, std::move(reports));
        dhcpsapi::RegisterModule();
        // The pictures the windows load, from the tool's own folder.
        fs::create_directory_symlink(keatest::SourceDir() + "/Images", folder / "Images");
        fs::current_path(folder);
        InitLogger(L"BWR_PXE_Tool", L"Logs");
    }
    ~Fixture() {
        fs::current_path(startedIn);
        wnet::SetServerAuthenticator(nullptr);
        dhcpsapi::SetDhcpServerBackendFactory({});
        server.Stop();
        fs::remove_all(folder);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

QWidget* control(const QWidget* window, int id) {
    return window != nullptr ? ui::findControl<QWidget>(window, id) : nullptr;
}

// Waits for the first paint of the grid once it holds the rows of the server.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(CGridListCtrlEx* grid) : grid(grid) { grid->viewport()->installEventFilter(this); }
    bool painted = false;
    Clock::time_point when;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted && watched == grid->viewport() && event->type() == QEvent::Paint && grid->isVisible() &&
            grid->GetItemCount() == kSubnets + 1) {
            painted = true;
            when = Clock::now();
        }
        return false;
    }

private:
    CGridListCtrlEx* grid;
};

// One login through the form: seconds from the click to the painted scope list, or < 0.
double loginOnce(CBWRPXEConfiguratorDlg& window) {
    // Back to the login form, as "(Change)" does.
    winmsg::SendMessage(&window, winmsg::UWM_GO_HOME, 2, 0);
    QApplication::processEvents();
    if (CPxePage* list = window.PageHost()->Page(PageScopeList)) {
        if (auto* page = qobject_cast<CPXEScopeListDlg*>(list)) {
            page->Grid()->DeleteAllItems();
        }
    }
    const CPxePage* login = window.PageHost()->Page(PageTroubleshoot);
    auto* serverBox = qobject_cast<QComboBox*>(control(login, IDC_TS_SERVER));
    auto* user = qobject_cast<QLineEdit*>(control(login, IDC_TS_USER));
    auto* password = qobject_cast<QLineEdit*>(control(login, IDC_TS_PASSWORD));
    auto* button = qobject_cast<QAbstractButton*>(control(login, IDC_TS_LOGIN));
    if (serverBox == nullptr || user == nullptr || password == nullptr || button == nullptr) {
        return -1;
    }
    serverBox->setEditText(QStringLiteral("127.0.0.1"));
    user->setText(QString::fromStdWString(fixture().server.User()));
    password->setText(QString::fromStdWString(fixture().server.Password()));

    std::unique_ptr<PaintWatch> watch;
    // The loop below sleeps until an event comes (the worker's result, a paint), as the
    // window's own loop does; the tick only bounds the wait.
    QTimer tick;
    tick.start(10);
    const auto start = Clock::now();
    lastClick = start;
    button->click();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kAttemptTimeoutMs) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (watch == nullptr && window.currentPage == PageScopeList) {
            auto* page = qobject_cast<CPXEScopeListDlg*>(window.PageHost()->Page(PageScopeList));
            if (page == nullptr) {
                return -1;
            }
            watch = std::make_unique<PaintWatch>(page->Grid());
            page->Grid()->viewport()->update();
        }
        if (watch != nullptr && watch->painted) {
            return std::chrono::duration<double>(watch->when - start).count();
        }
        if (!window.ConnectAttemptRunning() && window.currentPage != PageScopeList) {
            return -1; // the connection failed
        }
    }
    return -1;
}

// The engine alone: the connection, the logon with its read, and the classification.
double engineOnce(CPxeCore& engine) {
    const auto start = Clock::now();
    const win::DWORD code =
        keatest::ConnectAndRead(engine, L"127.0.0.1", fixture().server.User(), fixture().server.Password());
    const keatest::Classification scopes = keatest::Classify(engine);
    const auto end = Clock::now();
    if (code != 0 || scopes.scopes.size() != kSubnets + 1) {
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

void BM_LoginToPaintedScopeList(benchmark::State& state) {
    if (!fixture().error.empty()) {
        state.SkipWithError(fixture().error.c_str());
        return;
    }
    CBWRPXEConfiguratorDlg window;
    window.show();
    QApplication::processEvents();
    CPxeCore engine;
    double firstLogin = -1;
    double windowTotal = 0;
    double engineTotal = 0;
    int counted = 0;
    for (auto _ : state) {
        const double windowSeconds = loginOnce(window);
        const double engineSeconds = engineOnce(engine);
        if (windowSeconds < 0 || engineSeconds < 0) {
            state.SkipWithError("a login did not show the server's scopes");
            break;
        }
        state.SetIterationTime(windowSeconds);
        if (firstLogin < 0) {
            firstLogin = windowSeconds; // loads the module
            const Clock::time_point loaded{Clock::duration(moduleLoadedAt.load())};
            state.counters["module_load_ms"] =
                loaded > lastClick ? std::chrono::duration<double, std::milli>(loaded - lastClick).count()
                                   : -1;
            continue;
        }
        windowTotal += windowSeconds;
        engineTotal += engineSeconds;
        ++counted;
    }
    wnet::RevertToSelf();
    const double n = std::max(counted, 1);
    state.counters["first_login_ms"] = firstLogin * 1000;
    state.counters["window_ms"] = windowTotal / n * 1000;
    state.counters["engine_ms"] = engineTotal / n * 1000;
    state.counters["ratio"] = engineTotal > 0 ? windowTotal / engineTotal : 0;
}

BENCHMARK(BM_LoginToPaintedScopeList)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
