#include "app/LaunchOptions.h"

#include "app/LaunchLogin.h"

#include <QAbstractButton>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "controls/AppMessages.h"
#include "controls/Pictures.h"
#include "install/BuildInfo.h"
#include "install/InstallLayout.h"
#include "platform/dhcpsapi/DhcpServerModule.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/DialogTemplate.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXEScopeListDlg.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/PxePage.h"
#include "ui/UpdatePopUP.h"

namespace launch {

namespace {

// The pictures read so far and where from, and each that could not be read.
void reportPictures() {
    const controls::PictureTally tally = controls::PicturesReadSoFar();
    const QString folder =
        controls::PictureFolder().isEmpty() ? QStringLiteral(".") : controls::PictureFolder();
    std::printf("pxe-tool: %d picture files read from %s\n", tally.loaded, qUtf8Printable(folder));
    for (const QString& path : tally.missing) {
        std::printf("pxe-tool: missing picture %s\n", qUtf8Printable(path));
    }
}

// Prints the paint line once, after the first paint of the window that follows its arming
// (the frame has then been handed to the display).
class FirstPaintReport : public QObject {
public:
    explicit FirstPaintReport(QWidget* window) : QObject(window), window(window) {}

    void arm() {
        armed = true;
        window->installEventFilter(this);
        window->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed && watched == window && event->type() == QEvent::Paint) {
            armed = false;
            window->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                reportPictures();
                std::fputs("pxe-tool: first paint\n", stdout);
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    QWidget* window;
    bool armed = false;
};

// Logs in to the DHCP server from the environment, then shows what the start page asks for
// and reports its first frame.
void showAfterLogin(CBWRPXEConfiguratorDlg& mainWindow, AfterLogin after, FirstPaintReport* paintReport) {
    LogInToDhcpServer(mainWindow, [&mainWindow, after, paintReport](bool connected) {
        if (!connected) {
            std::fputs("pxe-tool: the DHCP login did not succeed; the window shows why\n", stderr);
        }
        if (connected && after == AfterLogin::DhcpSummary) {
            winmsg::SendMessage(&mainWindow, winmsg::UWM_GO_HOME, 1, 0);
        }
        auto* scopeList = qobject_cast<CPXEScopeListDlg*>(mainWindow.PageHost()->Page(PageScopeList));
        if (connected && after == AfterLogin::PopUp && scopeList != nullptr) {
            // The pop-up runs modally: its own first frame is the one reported.
            scopeList->SetPopUpObserver([paintReport](CUpdatePopUP& popUp) {
                if (paintReport != nullptr) {
                    (new FirstPaintReport(&popUp))->arm();
                }
            });
            QTimer::singleShot(0, scopeList, [scopeList] {
                winmsg::SendMessage(scopeList, winmsg::UWM_GRID_CLICKED, 0, 1);
            });
            return;
        }
        if (paintReport != nullptr) {
            paintReport->arm();
        }
    });
}

// Loads the DHCP server module now and says whether that worked.
void loadDhcpModuleNow() {
    const win::DWORD code = dhcpsapi::LoadDhcpServerModule();
    if (code == win::ERROR_SUCCESS) {
        const std::string file = (install::ModuleFolder() / install::kDhcpServerModuleFile).string();
        std::printf("pxe-tool: DHCP server module loaded from %s\n", file.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "pxe-tool: DHCP server module not loaded: error %lu: %s\n",
                     static_cast<unsigned long>(code), win::Narrow(win::SystemErrorText(code)).c_str());
    }
}

} // namespace

StartPage ParseStartPage(const char* text) {
    const std::string_view page = text != nullptr ? text : "";
    if (page.empty() || page == "troubleshoot") {
        return {};
    }
    if (page == "results") {
        return {0, 0, true, true};
    }
    if (page == "scopes") {
        return {winmsg::UWM_SHOW_SCOPE_LIST, 0, true, false, AfterLogin::ScopeList};
    }
    if (page == "connected") {
        return {0, 0, true, false, AfterLogin::DhcpSummary};
    }
    if (page == "popup") {
        return {0, 0, true, false, AfterLogin::PopUp};
    }
    if (page == "summary") {
        return {winmsg::UWM_SHOW_SUMMARY, 0, true, true};
    }
    if (page.size() == std::string_view("summary:N").size() && page.starts_with("summary:") &&
        page[8] >= '0' && page[8] <= '3') {
        return {winmsg::UWM_SHOW_SUMMARY, static_cast<unsigned>(page[8] - '0'), true, true};
    }
    return {0, 0, false};
}

void ApplyLaunchOptions(CBWRPXEConfiguratorDlg& mainWindow) {
    const char* pageText = std::getenv("BWR_START_PAGE");
    const StartPage start = ParseStartPage(pageText);
    if (start.login == AfterLogin::Nothing || !HasDhcpLogin()) {
        ForgetDhcpPassword(); // no login at launch: nothing needs the password
    }
    if (!start.valid) {
        std::fprintf(
            stderr,
            "pxe-tool: BWR_START_PAGE=%s names no page (troubleshoot, results, scopes, summary[:0-3], "
            "connected, popup)\n",
            pageText);
    }
    if (const char* load = std::getenv("BWR_LOAD_DHCP_MODULE");
        load != nullptr && std::string_view(load) == "1") {
        loadDhcpModuleNow();
    }
    const char* report = std::getenv("BWR_REPORT_PAINT");
    const bool reportPaint = report != nullptr && std::string_view(report) == "1";
    auto* paintReport = reportPaint ? new FirstPaintReport(&mainWindow) : nullptr;

    // Once the modal loop runs (the window is initialised and shown), switch to the start page,
    // then report the first frame painted after it.
    QTimer::singleShot(0, &mainWindow, [&mainWindow, start, paintReport] {
        if (start.run) {
            // The run the user starts with the page's start button.
            CPxePage* page = mainWindow.PageHost()->Page(PageTroubleshoot);
            auto* button = page != nullptr ? ui::findControl<QAbstractButton>(page, IDC_TS_START) : nullptr;
            if (button != nullptr && button->isVisible()) {
                button->click();
            }
        }
        if (start.login != AfterLogin::Nothing && HasDhcpLogin()) {
            showAfterLogin(mainWindow, start.login, paintReport);
            return;
        }
        if (start.login == AfterLogin::DhcpSummary || start.login == AfterLogin::PopUp) {
            std::fputs("pxe-tool: this start page needs a DHCP login (BWR_DHCP_SERVER, BWR_DHCP_USER, "
                       "BWR_DHCP_PASSWORD)\n",
                       stderr);
        }
        if (start.message != 0) {
            winmsg::SendMessage(&mainWindow, start.message, start.wParam, 0);
        }
        if (paintReport != nullptr) {
            paintReport->arm();
        }
    });
}

} // namespace launch
