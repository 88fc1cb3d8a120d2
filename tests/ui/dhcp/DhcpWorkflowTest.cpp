// The DHCP workflow in the window, end to end against a real Kea server that the test starts:
// the login form's checks, a failed and a successful connection, the scope list read from the
// server, an update through the pop-up, the ways out of the pop-up that write nothing, the
// single boot choice, going back to the login form, and the password kept out of every file.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <fstream>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "KeaProxy.h"
#include "KeaTestServer.h"
#include "controls/AppMessages.h"
#include "controls/BWRA/BWRAUtils.h"
#include "controls/GridListCtrlEx.h"
#include "controls/IPAddressCtrl.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/PictureEx.h"
#include "controls/TransparentStatic2.h"
#include "logging/LogWrapper.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"
#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/win/Modules.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXEScopeListDlg.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/UpdatePopUP.h"
#include "ui/dhcp/DhcpTestSupport.h"
#include "ui/pages-ts/PagesTestSupport.h"
#include "ui/window/WindowTestSupport.h"

using dhcptest::control;
using nlohmann::json;
using namespace winmsg;

namespace {

constexpr int kStatusBar = IDC_STATUS_BAR;
// Also the upper limit for closing a window during an attempt and for the started tool's first
// paint.
constexpr int kAttemptTimeoutMs = 30000;
// Kept as a constant because cleanupTestCase searches the written files for it after the test that
// types it.
const QString kWrongPassword = QStringLiteral("wrong-Xq7pLm2Rt9");

// A loopback endpoint that takes connections and never answers: an attempt to it runs until
// the client gives up.
class SilentServer {
public:
    // accept is not called. The kernel completes the handshake for connections waiting in the
    // backlog, so a client gets connected and then waits for a reply. If the address or port
    // cannot be bound, listening() stays false and the test must check it.
    SilentServer(const char* address, int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address, &at.sin_addr);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 8) == 0;
    }
    ~SilentServer() { close(fd_); }
    // The destructor closes the descriptor, so a copy would close it twice.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

json demoConfig() {
    std::ifstream file(keatest::SourceDir() + "/examples/kea/demo-dhcp4.json");
    // Parsing without exceptions turns a missing or broken file into a discarded value. That value
    // contains no "Dhcp4" and is returned as it is, so the trouble shows when the server is
    // started with it. A configuration without the outer "Dhcp4" object is accepted too.
    json whole = json::parse(file, nullptr, false);
    return whole.contains("Dhcp4") ? whole["Dhcp4"] : whole;
}

// The names of the client classes of the running configuration.
std::set<std::string> classNames(const json& dhcp4) {
    std::set<std::string> names;
    if (dhcp4.contains("client-classes")) {
        for (const json& cls : dhcp4["client-classes"]) {
            // A class without a name enters the set as an empty string instead of throwing.
            names.insert(cls.value("name", std::string()));
        }
    }
    return names;
}

} // namespace

// One Kea server serves the whole run, while each test gets its starting configuration back and a
// new window. Tests reach the server through BWR_DHCP_PORT, which some of them point at a proxy or
// a silent endpoint. The log is shared by all tests, so checks on its contents depend on which
// slots ran before.
class DhcpWorkflowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Entered before the logger starts, because "Logs" is relative and logText reads it below
        // the workspace.
        workspace.enter();
        InitLogger(L"BWR_PXE_Tool", L"Logs");
        // As the tool does: what goes wrong with the server is logged too.
        dhcpsapi::kea::SetKeaDiagnosticSink(
            [](const std::string& detail) { LogError(L"%s", win::Widen(detail)); });
        // The test command installs Kea: without it this test fails, it does not pass unseen.
        const std::string missing = keatest::KeaTestServer::MissingPrograms();
        QVERIFY2(missing.empty(), missing.c_str());
        server = std::make_unique<keatest::KeaTestServer>();
        std::string error;
        QVERIFY2(server->Start(demoConfig(), &error), error.c_str());
        // The configuration as the running server reports it, not the file's text; init sends it
        // back before each test.
        base = server->ConfigGet();
        QVERIFY(!base.is_null());
        user = QString::fromStdWString(server->User());
        useKeaPort();
        dhcpsapi::RegisterModule();
        // A screen on which the window fits, so every control keeps its template place.
        bwra::SetScreenGeometryProvider([] {
            return bwra::ScreenGeometry{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)};
        });
    }

    void init() {
        // Tests change the server's configuration, so without this the result of one would be the
        // starting point of the next.
        std::string error;
        QVERIFY2(server->ConfigSet(base, &error), error.c_str());
        // A machine with a PXE server whose lab adapter has its address from the test's server.
        openWindow("demo-findings.json");
    }

    void cleanup() {
        window.reset();
        machine.reset();
        // A failed check returns from its test at once and skips the restoring lines at its end.
        // This runs regardless, so the next test does not inherit the port of a proxy that is gone
        // or the short timeouts of the silent server.
        useKeaPort();
    }

    void cleanupTestCase() {
        window.reset();
        machine.reset();
        bwra::SetScreenGeometryProvider({});
        // Nothing the tool wrote holds a password it was given.
        if (server) {
            for (const QString& secret : {QString::fromStdWString(server->Password()), kWrongPassword}) {
                // Hidden files and subfolders are searched too. The window is closed by now, and
                // the tool started by launchLoginLeavesNoPasswordInTheEnvironment ran in this
                // folder, so its files are covered as well.
                QDirIterator files(workspace.path(), QDir::Files | QDir::Hidden,
                                   QDirIterator::Subdirectories);
                int read = 0;
                while (files.hasNext()) {
                    QFile file(files.next());
                    QVERIFY(file.open(QIODevice::ReadOnly));
                    QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
                    ++read;
                }
                QVERIFY(read > 0); // the log at least
            }
        }
        dhcpsapi::kea::UninstallKeaServerAccess();
        // Released after the search, which takes the password from it.
        server.reset();
    }

    void emptyFieldShowsInputMissingAndStartsNoThread_data() {
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("userText");
        // Each row leaves one of the three fields empty and fills the others, so the refusal can
        // come from that field alone.
        QTest::addColumn<QString>("passwordText");
        QTest::newRow("no password") << "127.0.0.1"
                                     << "admin"
                                     << "";
        QTest::newRow("no user") << "127.0.0.1"
                                 << ""
                                 << "secret";
        QTest::newRow("no server") << ""
                                   << "admin"
                                   << "secret";
    }
    void emptyFieldShowsInputMissingAndStartsNoThread() {
        QFETCH(QString, serverText);
        QFETCH(QString, userText);
        QFETCH(QString, passwordText);
        // Kept to show that a refused form does not reach the engine: the address must be the same
        // after the click.
        const std::wstring serverBefore = window->Session().Engine().dhcpServerIp;
        fillForm(serverText, userText, passwordText);
        clickLogin();
        QVERIFY(!window->ConnectAttemptRunning());
        QCOMPARE(window->connectBusy.load(), 0);
        QCOMPARE(statusText(), QStringLiteral("Input Missing. Enter details on all fields."));
        QVERIFY(loginButton()->isVisible());
        QVERIFY(!loader()->isVisible());
        QCOMPARE(window->Session().Engine().dhcpServerIp, serverBefore);
        QVERIFY(!window->Session().HoldsPassword());
    }

    void wrongCredentialsFailAndLoginIsUsableAgain() {
        fillForm(QStringLiteral("127.0.0.1"), user, kWrongPassword);
        clickLogin();
        // The click only starts the attempt and returns. These checks run before the event loop
        // can handle its result, so they see the page in its waiting state, with the loader in
        // place of the button.
        QVERIFY(window->ConnectAttemptRunning());
        QVERIFY(!loginButton()->isVisible());
        QVERIFY(loader()->isVisible());
        QVERIFY(waitForAttempt());
        QCOMPARE(statusText(), QStringLiteral("Failed to connect to DHCP server. ") +
                                   QString::fromStdWString(win::SystemErrorText(win::ERROR_LOGON_FAILURE)));
        QVERIFY(loginButton()->isVisible());
        QVERIFY(!loader()->isVisible());
        // connectBusy is 1 during an attempt and stays 1 once connected; a failure or going back
        // to the login form sets it to 0. Left at 1 here, it would mean that the next login is not
        // free to start.
        QCOMPARE(window->connectBusy.load(), 0);
        QVERIFY(!window->Session().HoldsPassword());
        QCOMPARE(window->currentPage, int(PageTroubleshoot));

        // The same form with the right password now connects; Enter in the form logs in too.
        passwordEdit()->setText(QString::fromStdWString(server->Password()));
        passwordEdit()->setFocus();
        // The server and user fields still hold what was typed before the failure; just the
        // password was replaced.
        QTest::keyClick(passwordEdit(), Qt::Key_Return);
        QVERIFY(waitForAttempt());
        QCOMPARE(window->currentPage, int(PageScopeList));
        QCOMPARE(statusText(), QStringLiteral("DHCP Server Connected Successfully!"));
    }

    void aSecondLoginDuringAnAttemptIsIgnored() {
        const int port = keatest::FreeLoopbackPort();
        SilentServer silent("127.0.0.2", port);
        QVERIFY(silent.listening());
        useSilentPort(port);
        fillForm(QStringLiteral("127.0.0.2"), user, QString::fromStdWString(server->Password()));
        clickLogin();
        QVERIFY(window->ConnectAttemptRunning());

        // Another request, by Enter on another server, changes nothing; nor does going home.
        serverBox()->setEditText(QStringLiteral("127.0.0.1"));
        QCOMPARE(SendMessage(window.get(), UWM_CONNECT_DHCP), LRESULT(0));
        QCOMPARE(window->Session().Engine().dhcpServerIp, std::wstring(L"127.0.0.2"));
        PostMessage(window.get(), UWM_GO_HOME, 1, 0);
        // Lets the posted message be handled while the attempt still runs: 50 ms is well under the
        // 500 ms of the shorter timeout set by useSilentPort.
        QTest::qWait(50);
        QCOMPARE(window->connectBusy.load(), 1);
        QCOMPARE(SendMessage(window.get(), UWM_CONNECT_DHCP), LRESULT(0));
        QCOMPARE(window->Session().Engine().dhcpServerIp, std::wstring(L"127.0.0.2"));

        // The silent server does not answer, so the attempt ends by its timeouts.
        QVERIFY(waitForAttempt());
        QVERIFY(statusText().startsWith(QStringLiteral("Failed to connect to DHCP server. ")));
        QCOMPARE(window->connectBusy.load(), 0);
        QVERIFY(!window->Session().HoldsPassword());
    }

    void closingTheWindowDuringAnAttemptWaitsForIt() {
        const int port = keatest::FreeLoopbackPort();
        SilentServer silent("127.0.0.2", port);
        QVERIFY(silent.listening());
        useSilentPort(port);
        fillForm(QStringLiteral("127.0.0.2"), user, QString::fromStdWString(server->Password()));
        clickLogin();
        QVERIFY(window->ConnectAttemptRunning());
        QElapsedTimer closing;
        closing.start();
        // Destroying the window has to wait for the worker, which would otherwise go on with an
        // engine that no longer exists. The time is measured to show that this wait ends.
        window.reset(); // the worker still uses the engine
        QVERIFY(closing.elapsed() < kAttemptTimeoutMs);
        QCoreApplication::processEvents(); // its result, posted to a window that is gone, is dropped
    }

    void connectedShowsSummaryAndScopeList() {
        connectAsAdmin();
        QCOMPARE(statusText(), QStringLiteral("DHCP Server Connected Successfully!"));
        QVERIFY(!window->Session().HoldsPassword());
        QCOMPARE(window->currentPage, int(PageScopeList));
        // The troubleshoot page shows the DHCP summary in place of the login form.
        auto label = [](QWidget* page, int id) { return control<CTransparentStatic2>(page, id)->text(); };
        CPXETroubleshootDlg* home = troubleshootPage();
        // Waited for because the summary need not be there the moment the attempt ends; the labels
        // after it are then read once.
        QTRY_COMPARE_WITH_TIMEOUT(label(home, IDC_TS_SUMMARY_SERVER),
                                  QStringLiteral("DHCP IP Address: 127.0.0.1"), 2000);
        QCOMPARE(label(home, IDC_TS_SUMMARY_USER), QStringLiteral("User: ") + user);
        QCOMPARE(label(home, IDC_TS_SUMMARY_PXE), QStringLiteral("PXE Server IP address:  10.0.0.5"));
        // The three counts add up to the six rows of the scope list: 1 fully, 1 partially and 4
        // not configured.
        QCOMPARE(label(home, IDC_TS_FULLY_COUNT), QStringLiteral("1"));
        QCOMPARE(label(home, IDC_TS_PARTIALLY_COUNT), QStringLiteral("1"));
        QCOMPARE(label(home, IDC_TS_NOT_COUNT), QStringLiteral("4"));
        // isVisibleTo asks whether the field would show if its page did; the page itself is behind
        // the scope list now, so isVisible would be false in either case.
        QVERIFY(!control(home, IDC_TS_PASSWORD)->isVisibleTo(home));

        auto* page = scopeList();
        QVERIFY(page->isVisible());
        QCOMPARE(label(page, IDC_SCOPE_SERVER), QStringLiteral("DHCP IP Address: 127.0.0.1"));
        QCOMPARE(label(page, IDC_SCOPE_USER), QStringLiteral("User: ") + user);
        // The lab adapter has its address from this DHCP server: this machine is the PXE server.
        QCOMPARE(label(page, IDC_SCOPE_PXE), QStringLiteral("PXE Server IP address:  10.0.0.5"));
        // The order differs from the grid's: scope is column 1, boot 2, servers 3 and status 4.
        // The images belong to columns 1 and 4, and -1 stands for no image.
        struct Row {
            QString scope, status, boot, servers;
            int scopeImage, statusImage;
        };
        // Scope options outside policies count only where the server has no policies; the
        // scope configured by hand in the server's own terms is read as such.
        const std::vector<Row> expected{
            {"10.0.0.0", "Not Configured", "", "", ScopeImageIncomplete, ScopeImageNot},
            {"10.0.1.0", "Not Configured", "", "", ScopeImageIncomplete, ScopeImageNot},
            {"10.0.2.0", "Partially Configured", "Legacy, UEFIx64", "10.0.2.5, 10.0.2.5",
             ScopeImageIncomplete, ScopeImagePartially},
            {"10.0.3.0", "Fully Configured", "Legacy, UEFIx86, UEFIx64", "10.0.0.5", -1, ScopeImageFully},
            {"127.0.0.1", "Not Configured", "", "", ScopeImageServerLevel, ScopeImageNot},
            {"192.168.50.0", "Not Configured", "", "", ScopeImageIncomplete, ScopeImageNot},
        };
        CGridListCtrlEx* grid = page->Grid();
        // Checked before the loop, which indexes the expected rows by grid row and would run past
        // their end if the list were longer.
        QCOMPARE(grid->GetItemCount(), int(expected.size()));
        for (int r = 0; r < grid->GetItemCount(); ++r) {
            const Row& want = expected[std::size_t(r)];
            QCOMPARE(grid->GetItemText(r, 1), want.scope);
            QCOMPARE(grid->GetItemText(r, 2), want.boot);
            QCOMPARE(grid->GetItemText(r, 3), want.servers);
            QCOMPARE(grid->GetItemText(r, 4), want.status);
            QCOMPARE(grid->GetItemText(r, 5), QStringLiteral("Update"));
            QCOMPARE(grid->GetCellImage(r, 1), want.scopeImage);
            QCOMPARE(grid->GetCellImage(r, 4), want.statusImage);
        }
        QCOMPARE(control<CTransparentStatic2>(page, IDC_SCOPE_FULLY_COUNT)->text(), QStringLiteral("1"));
        QCOMPARE(control<CTransparentStatic2>(page, IDC_SCOPE_PARTIALLY_COUNT)->text(), QStringLiteral("1"));
        QCOMPARE(control<CTransparentStatic2>(page, IDC_SCOPE_NOT_COUNT)->text(), QStringLiteral("4"));
        // Still 1 after success: being connected keeps the flag set until the user goes back to
        // the login form.
        QCOMPARE(window->connectBusy.load(), 1);
    }

    void thePxeServerIsThisMachineOnlyWhenItServesThatNetwork_data() {
        QTest::addColumn<QString>("machineFile");
        QTest::addColumn<QString>("pxe");
        // The address shown and the link text vary separately: the second machine has no address
        // to show but still offers "Update", while the third offers "Configure".
        QTest::addColumn<QString>("action");
        QTest::newRow("server product, adapter of that DHCP server") << "demo-findings.json"
                                                                     << "PXE Server IP address:  10.0.0.5"
                                                                     << "Update";
        QTest::newRow("server product, no adapter of that DHCP server") << "demo.json"
                                                                        << "PXE Server IP address:  --"
                                                                        << "Update";
        QTest::newRow("no server product") << "no-server.json"
                                           << "PXE Server IP address:  --"
                                           << "Configure";
    }
    void thePxeServerIsThisMachineOnlyWhenItServesThatNetwork() {
        QFETCH(QString, machineFile);
        QFETCH(QString, pxe);
        QFETCH(QString, action);
        // Replaces the window that init opened on its default machine.
        openWindow(machineFile.toLatin1().constData());
        connectAsAdmin();
        QCOMPARE(control<CTransparentStatic2>(scopeList(), IDC_SCOPE_PXE)->text(), pxe);
        CGridListCtrlEx* grid = scopeList()->Grid();
        for (int r = 0; r < grid->GetItemCount(); ++r) {
            QCOMPARE(grid->GetItemText(r, 5), action);
        }
    }

    void updateWritesTheChosenArchitecturesLegacyFirst() {
        connectAsAdmin();
        dhcptest::SeenBox no;
        dhcptest::SeenBox yes;
        // The checks inside the pop-up run in a lambda, and a failed one leaves just the lambda.
        // What matters is therefore carried out in variables and checked after clickScope returns.
        bool stayedOpen = false;
        clickScope(QStringLiteral("10.0.0.0"), [&](CUpdatePopUP& popUp) {
            QCOMPARE(popUp.scopeIp, std::wstring(L"10.0.0.0"));
            QCOMPARE(popUp.pxeServerIp, std::wstring(L"10.0.0.5"));
            QTest::mouseClick(control(&popUp, IDC_POPUP_LEGACY), Qt::LeftButton);
            QTest::mouseClick(control(&popUp, IDC_POPUP_X64), Qt::LeftButton);
            control<CIPAddressCtrl>(&popUp, IDC_POPUP_PXE)->SetText(QStringLiteral("10.0.0.7"));
            // The answer must be arranged before the click, because the click does not return
            // until the message box has closed.
            dhcptest::answerNextMessageBox(QMessageBox::No, &no);
            QTest::mouseClick(control(&popUp, IDC_POPUP_UPDATE), Qt::LeftButton);
            // Answering No must leave the pop-up open with its choices, so the second click can
            // send the same update.
            stayedOpen = popUp.isVisible();
            dhcptest::answerNextMessageBox(QMessageBox::Yes, &yes);
            QTest::mouseClick(control(&popUp, IDC_POPUP_UPDATE), Qt::LeftButton);
        });
        QVERIFY(no.shown && stayedOpen && yes.shown);

        const std::set<std::string> classes = classNames(server->ConfigGet());
        // Each architecture chosen becomes one client class named after it and the scope. The x86
        // box was not ticked, so its class must be absent.
        QVERIFY(classes.count("PXEClient (BIOS x86 & x64) [10.0.0.0]") == 1);
        QVERIFY(classes.count("PXEClient (UEFI x64) [10.0.0.0]") == 1);
        QVERIFY(classes.count("PXEClient (UEFI x86) [10.0.0.0]") == 0);

        const int row = rowOf(QStringLiteral("10.0.0.0"));
        CGridListCtrlEx* grid = scopeList()->Grid();
        QCOMPARE(grid->GetItemText(row, 4), QStringLiteral("Partially Configured"));
        QCOMPARE(grid->GetItemText(row, 2), QStringLiteral("Legacy, UEFIx64"));
        // One address for each of the two architectures, in the order of the boot column.
        QCOMPARE(grid->GetItemText(row, 3), QStringLiteral("10.0.0.7, 10.0.0.7"));
        QCOMPARE(grid->GetCellImage(row, 4), int(ScopeImagePartially));
        QCOMPARE(control<CTransparentStatic2>(scopeList(), IDC_SCOPE_PARTIALLY_COUNT)->text(),
                 QStringLiteral("2"));
        // The engine is back at the address it had; the label keeps the entered one.
        QCOMPARE(window->Session().Engine().pxeIp, std::wstring(L"10.0.0.5"));
        QCOMPARE(control<CTransparentStatic2>(scopeList(), IDC_SCOPE_PXE)->text(),
                 QStringLiteral("PXE Server IP address:  10.0.0.7"));

        const QString log = logText();
        // The log holds the earlier tests' lines as well. The absence of the x86 line and the
        // single EndUpdate hold because no slot before this one sends an update; a new one that
        // does belongs after it.
        const qsizetype legacy = log.indexOf(QStringLiteral("Legacy is Selected: PXE IP 10.0.0.7"));
        const qsizetype x64 = log.indexOf(QStringLiteral("UEFI X64 is Selected: PXE IP 10.0.0.7"));
        QVERIFY(legacy >= 0 && x64 > legacy);
        QVERIFY(!log.contains(QStringLiteral("UEFI X86 is Selected")));
        // Both architectures went to the server as one change, made after the second was taken.
        QCOMPARE(log.count(QStringLiteral("CPxeCore::EndUpdate() RetCode(0)")), 1);
        QVERIFY(log.indexOf(QStringLiteral("CPxeCore::EndUpdate() RetCode(0)")) > x64);
    }

    // When an answer of the update never comes, the server is asked again and the status bar
    // says what it runs; the rows show it too.
    void anUpdateWhoseAnswerIsLostSaysWhatTheServerRuns_data() {
        // "lost" names the commands the proxy drops, "runs" says whether the server ends up with
        // the new class, and "said" is the status text the user must see.
        QTest::addColumn<QString>("lost");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("said");
        QTest::newRow("config-set never arrives")
            << QStringLiteral("config-set") << false
            << QStringLiteral("The DHCP server did not answer; asked again, it does not run the update.");
        QTest::newRow("no config-write arrives: put back")
            << QStringLiteral("config-write") << false
            << QStringLiteral("The DHCP server did not answer; asked again, it does not run the update.");
        QTest::newRow("neither config-write nor putting back arrives")
            << QStringLiteral("config-write, later config-set") << true
            << QStringLiteral(
                   "The DHCP server runs the update but has not confirmed saving it: a restart of the "
                   "server may drop it.");
    }
    void anUpdateWhoseAnswerIsLostSaysWhatTheServerRuns() {
        QFETCH(QString, lost);
        QFETCH(bool, runs);
        QFETCH(QString, said);
        keatest::KeaProxy proxy(server->Port());
        QVERIFY(proxy.Port() != 0);
        // The port is set first and the access installed after it, the same order as in
        // useKeaPort. From here the window talks to the proxy while the test's own calls go to the
        // server object.
        setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess();
        const std::string dropped = lost.toStdString();
        // Shared so that the count survives if the rule is copied, and so that the lambda can
        // change it without being mutable.
        auto sets = std::make_shared<int>(0);
        proxy.SetRule([dropped, sets](const std::string& command) {
            keatest::ProxyAction action;
            // Counts config-set commands alone, because the right side of && is evaluated just for
            // them; it is true from the second one on.
            const bool laterSet = command == "config-set" && ++*sets > 1;
            // The command is matched against the start of the row's text. With "config-write,
            // later config-set", the first config-set passes, config-write is dropped, and the
            // second config-set, which would put the old configuration back, is dropped too. With
            // plain "config-write" that second one passes and the update is undone.
            if (dropped.starts_with(command) || (laterSet && dropped.ends_with("later config-set"))) {
                action.kind = keatest::ProxyAction::Drop;
            }
            return action;
        });
        // The rule is already active during the login, which has to succeed under it.
        connectAsAdmin();
        dhcptest::SeenBox yes;
        clickScope(QStringLiteral("10.0.0.0"), [&](CUpdatePopUP& popUp) {
            QTest::mouseClick(control(&popUp, IDC_POPUP_LEGACY), Qt::LeftButton);
            dhcptest::answerNextMessageBox(QMessageBox::Yes, &yes);
            QTest::mouseClick(control(&popUp, IDC_POPUP_UPDATE), Qt::LeftButton);
        });
        QCOMPARE(statusText(), said);
        // The server's own configuration decides what is true; the status text above and the grid
        // row below must both agree with it.
        QCOMPARE(classNames(server->ConfigGet()).count("PXEClient (BIOS x86 & x64) [10.0.0.0]") == 1, runs);
        QVERIFY(yes.shown);
        QCOMPARE(scopeList()
                     ->Grid()
                     ->GetItemText(rowOf(QStringLiteral("10.0.0.0")), 2)
                     .contains(QStringLiteral("Legacy")),
                 runs);
        // The rule and the port are put back while the proxy still exists; it is destroyed when
        // the test returns.
        proxy.SetRule(nullptr);
        useKeaPort();
    }

    // A refused update leaves the server as it was and the page reads it again; when that read
    // fails, the status says so rather than letting an empty list pass for the server's answer.
    void aReadThatFailsAfterAnUpdateIsSaid() {
        keatest::KeaProxy proxy(server->Port());
        QVERIFY(proxy.Port() != 0);
        setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess();
        connectAsAdmin();
        // Turns on with the first config-set. Until then config-get passes through, so the login
        // and the first scope list work; afterwards each read is refused, as if the server had
        // begun to reload.
        auto refused = std::make_shared<bool>(false);
        proxy.SetRule([refused](const std::string& command) {
            keatest::ProxyAction action;
            if (command == "config-set") {
                *refused = true;
                // The proxy replies in the server's place, so the real server does not see the
                // update.
                action.kind = keatest::ProxyAction::Answer;
                action.reply = R"([{"result":1,"text":"the configuration is refused"}])";
            } else if (command == "config-get" && *refused) {
                action.kind = keatest::ProxyAction::Answer;
                action.reply = R"([{"result":1,"text":"the configuration is being reloaded"}])";
            }
            return action;
        });
        dhcptest::SeenBox yes;
        clickScope(QStringLiteral("10.0.0.0"), [&](CUpdatePopUP& popUp) {
            QTest::mouseClick(control(&popUp, IDC_POPUP_LEGACY), Qt::LeftButton);
            dhcptest::answerNextMessageBox(QMessageBox::Yes, &yes);
            QTest::mouseClick(control(&popUp, IDC_POPUP_UPDATE), Qt::LeftButton);
        });
        QVERIFY(yes.shown);
        // The status names the failed read, which came last, and not the refused update.
        QCOMPARE(statusText(), QStringLiteral("Failed to read the scopes of the DHCP server. ") +
                                   QString::fromStdWString(win::SystemErrorText(win::ERROR_BAD_NET_RESP)));
        // The old rows are gone as well: they could no longer be vouched for.
        QCOMPARE(scopeList()->Grid()->GetItemCount(), 0);
        proxy.SetRule(nullptr);
        useKeaPort();
    }

    void waysOutOfThePopUpWriteNothing_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("close box") << 1;
        QTest::newRow("Enter") << 2;
        QTest::newRow("Escape") << 3;
    }
    void waysOutOfThePopUpWriteNothing() {
        QFETCH(int, way);
        connectAsAdmin();
        // The whole configuration is compared afterwards, so a change anywhere in it would show,
        // not just a new client class.
        const json before = server->ConfigGet();
        clickScope(QStringLiteral("10.0.0.0"), [way](CUpdatePopUP& popUp) {
            // An architecture and an address are entered first, so the pop-up holds a complete
            // update that leaving it must discard.
            QTest::mouseClick(control(&popUp, IDC_POPUP_X86), Qt::LeftButton);
            control<CIPAddressCtrl>(&popUp, IDC_POPUP_PXE)->SetText(QStringLiteral("10.0.0.5"));
            // The keys go to a field of the address control, where the user would be typing, so
            // they have to reach the pop-up from there.
            QWidget* field = control<CIPAddressCtrl>(&popUp, IDC_POPUP_PXE)->Field(3);
            switch (way) {
            case 0:
                QTest::mouseClick(control(&popUp, IDC_POPUP_CANCEL), Qt::LeftButton);
                break;
            case 1:
                QTest::mouseClick(control(&popUp, IDC_POPUP_CLOSE), Qt::LeftButton);
                break;
            case 2:
                // Enter must not count as the Update button, even with a complete form.
                QTest::keyClick(field, Qt::Key_Return);
                break;
            default:
                QTest::keyClick(field, Qt::Key_Escape);
                break;
            }
        });
        QVERIFY(server->ConfigGet() == before);
        QCOMPARE(scopeList()->Grid()->GetItemText(rowOf(QStringLiteral("10.0.0.0")), 4),
                 QStringLiteral("Not Configured"));
    }

    void withoutPoliciesThePopUpOffersOneArchitecture() {
        // A DHCP management module without the policy calls: the engine reads and writes the
        // scope options only.
        window.reset();
        // A changed copy of the exports is registered, and the window is opened after that so its
        // engine meets the module without the policy call.
        win::ModuleExports exports = dhcpsapi::ModuleExports();
        exports.erase("DhcpV4GetOptionValue");
        win::RegisterModule(L"dhcpsapi.dll", exports);
        openWindow("demo-findings.json");
        connectAsAdmin();
        QVERIFY(window->Session().Engine().policiesUnavailable);
        // Scope options for legacy: in single mode the scope counts as configured for it.
        const int row = rowOf(QStringLiteral("10.0.1.0"));
        QCOMPARE(scopeList()->Grid()->GetItemText(row, 4), QStringLiteral("Fully Configured"));

        dhcptest::SeenBox yes;
        // Starts at -1 to tell a pop-up that did not open from one that reported 0 or 1.
        int single = -1;
        clickScope(QStringLiteral("10.0.1.0"), [&](CUpdatePopUP& popUp) {
            single = popUp.singleBootOnly;
            auto checked = [&popUp](int id) { return control<CJpegButton>(&popUp, id)->isChecked(); };
            // The scope's existing legacy options show as the preselected choice.
            QVERIFY(checked(IDC_POPUP_LEGACY) && !checked(IDC_POPUP_X86) && !checked(IDC_POPUP_X64));
            QTest::mouseClick(control(&popUp, IDC_POPUP_X64), Qt::LeftButton);
            // In single mode the boxes exclude one another: ticking x64 clears legacy without a
            // click on it.
            QVERIFY(!checked(IDC_POPUP_LEGACY) && checked(IDC_POPUP_X64));
            control<CIPAddressCtrl>(&popUp, IDC_POPUP_PXE)->SetText(QStringLiteral("10.0.1.5"));
            dhcptest::answerNextMessageBox(QMessageBox::Yes, &yes);
            QTest::mouseClick(control(&popUp, IDC_POPUP_UPDATE), Qt::LeftButton);
        });
        // The full module comes back before the checks, since a failed one would return and leave
        // the reduced module for the tests that follow.
        dhcpsapi::RegisterModule();
        QCOMPARE(single, 1);
        QVERIFY(yes.shown);
        const int after = rowOf(QStringLiteral("10.0.1.0"));
        // The new choice replaces the legacy one instead of joining it, so there is one
        // architecture and one address.
        QCOMPARE(scopeList()->Grid()->GetItemText(after, 2), QStringLiteral("UEFIx64"));
        QCOMPARE(scopeList()->Grid()->GetItemText(after, 3), QStringLiteral("10.0.1.5"));
    }

    void changeBringsBackTheLoginFormWithAnEmptyPassword() {
        connectAsAdmin();
        QTest::mouseClick(control(scopeList(), IDC_SCOPE_CHANGE), Qt::LeftButton, {}, QPoint(4, 4));
        // The page need not have changed when the click returns, so the switch is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(window->currentPage, int(PageTroubleshoot), 2000);
        QVERIFY(troubleshootPage()->isVisible());
        QVERIFY(passwordEdit()->isVisible());
        QVERIFY(passwordEdit()->text().isEmpty());
        // Back to 0, so the next login can start.
        QCOMPARE(window->connectBusy.load(), 0);
        QVERIFY(!control(window.get(), kStatusBar)->isVisible());
    }

    void aFailedAttemptKeepsTheScopesUnderTheirServer() {
        connectAsAdmin();
        QTest::mouseClick(control(scopeList(), IDC_SCOPE_CHANGE), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_COMPARE_WITH_TIMEOUT(window->currentPage, int(PageTroubleshoot), 2000);

        // Nothing listens on 127.0.0.2: the connection is refused.
        fillForm(QStringLiteral("127.0.0.2"), user, QString::fromStdWString(server->Password()));
        clickLogin();
        QVERIFY(waitForAttempt());
        QVERIFY(statusText().startsWith(QStringLiteral("Failed to connect to DHCP server. ")));
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        QCOMPARE(control<CTransparentStatic2>(scopeList(), IDC_SCOPE_SERVER)->text(),
                 QStringLiteral("DHCP IP Address: 127.0.0.1"));
        QCOMPARE(scopeList()->Grid()->GetItemCount(), 6);

        // A logon that fails after the connection is a failed connection too: no success, no
        // switch to the scope list.
        PostMessage(window.get(), UWM_GO_HOME, 2, 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentPage, int(PageTroubleshoot), 2000);
        window->Session().Show(L"", window->Session().Scopes(), window->Session().Counts());
        // No worker runs here; its result is sent by hand. Code 0 reports a connection, yet with
        // the session as just set the window must answer with the logon failure.
        QCOMPARE(SendMessage(window.get(), UWM_CONNECT_DONE, 0), LRESULT(win::ERROR_LOGON_FAILURE));
        QCOMPARE(statusText(), QStringLiteral("Failed to connect to DHCP server. ") +
                                   QString::fromStdWString(win::SystemErrorText(win::ERROR_LOGON_FAILURE)));
        QCOMPARE(window->currentPage, int(PageTroubleshoot));
        // The engine is back at the last server that did connect, not at the failed 127.0.0.2.
        QCOMPARE(window->Session().Engine().dhcpServerIp, std::wstring(L"127.0.0.1"));
    }

    // Logged on, but the server's configuration cannot be read: the status says why, and no
    // success and no scope list are shown for it.
    void aReadThatFailsAfterTheLogonShowsWhyAndNoScopeList() {
        keatest::KeaProxy proxy(server->Port());
        QVERIFY(proxy.Port() != 0);
        setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess();
        // All commands but config-get pass, so the logon itself succeeds and the reading of the
        // scopes is what fails.
        proxy.SetRule([](const std::string& command) {
            keatest::ProxyAction action;
            if (command == "config-get") {
                action.kind = keatest::ProxyAction::Answer;
                action.reply = R"([{"result":1,"text":"the configuration is being reloaded"}])";
            }
            return action;
        });
        fillForm(QStringLiteral("127.0.0.1"), user, QString::fromStdWString(server->Password()));
        clickLogin();
        QVERIFY(waitForAttempt());
        QCOMPARE(statusText(), QStringLiteral("Failed to read the scopes of the DHCP server. ") +
                                   QString::fromStdWString(win::SystemErrorText(win::ERROR_BAD_NET_RESP)));
        QCOMPARE(window->currentPage, int(PageTroubleshoot));
        // The scope list page may not have been created yet in a window that has not connected, so
        // a null page counts as not shown.
        QVERIFY(scopeList() == nullptr || !scopeList()->isVisible());
        QVERIFY(!control(troubleshootPage(), IDC_TS_VIEW_SCOPES)->isVisible());
        QVERIFY(loginButton()->isVisible());
        QCOMPARE(window->connectBusy.load(), 0);
        QVERIFY(!window->Session().HoldsPassword());
        proxy.SetRule(nullptr);
        useKeaPort();
    }

    void aCodeWithoutSystemTextIsShownByNumber() {
        fillForm(QStringLiteral("127.0.0.1"), user, QString::fromStdWString(server->Password()));
        // The result is sent without an attempt. The code comes back unchanged as the return
        // value, and as the system has no text for it, the number stands in the message.
        QCOMPARE(SendMessage(window.get(), UWM_CONNECT_DONE, 20013), LRESULT(20013));
        QCOMPARE(statusText(), QStringLiteral("Failed to connect to DHCP server. Error code: 20013"));
        QVERIFY(control(window.get(), kStatusBar)->isVisible());
        QVERIFY(loginButton()->isVisible());
        QVERIFY(!loader()->isVisible());
    }

    // The tool started for a screenshot of the pop-up logs in through its login form with the
    // password from its environment, and leaves no copy of it there.
    void launchLoginLeavesNoPasswordInTheEnvironment() {
        // The tool runs as a process of its own below, so this test needs no window here.
        window.reset();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display and the offscreen platform, the tool opens its window on a machine
        // without a screen.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BWR_MACHINE"),
                   windowtest::sourceDir() + QStringLiteral("/examples/machines/demo-findings.json"));
        env.insert(QStringLiteral("BWR_REPORT_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("BWR_START_PAGE"), QStringLiteral("popup"));
        env.insert(QStringLiteral("BWR_DHCP_SERVER"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("BWR_DHCP_USER"), user);
        env.insert(QStringLiteral("BWR_DHCP_PORT"), QString::number(server->Port()));
        const QByteArray secret = QString::fromStdWString(server->Password()).toUtf8();
        env.insert(QStringLiteral("BWR_DHCP_PASSWORD"), QString::fromUtf8(secret));
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(workspace.path());
        tool.start(windowtest::binaryDir() + QStringLiteral("/src/app/pxe-tool"), {});
        QVERIFY(tool.waitForStarted());
        QByteArray out;
        // The macro evaluates its expression again and again, and each pass appends what has
        // arrived. The line is thus found even when it comes in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((out += tool.readAllStandardOutput()).contains("pxe-tool: first paint\n"),
                                 kAttemptTimeoutMs);
        // This shows the memory block the process was started with. Removing a variable with
        // unsetenv leaves its bytes there, so the check passes just when the password has been
        // overwritten in place.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(tool.processId()));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        const QByteArray variables = environ.readAll();
        // Proves that the block was really read: with an empty one the absence of the password
        // would mean nothing.
        QVERIFY(variables.contains("BWR_DHCP_SERVER=127.0.0.1"));
        QVERIFY(!variables.contains(secret));
        tool.kill();
        tool.waitForFinished();
        const QByteArray errors = tool.readAllStandardError();
        // Messages with the tool's prefix on standard error are failures; the first paint line
        // carries the same prefix but goes to standard output, which is read separately.
        QVERIFY2(!errors.contains("pxe-tool:"), errors.constData());
    }

private:
    // Points the tool at the real server with the default timeouts. Installing the access again is
    // what ends the use of a proxy or of the short timeouts, so it is done even when the port is
    // left alone.
    void useKeaPort() {
        if (server) {
            setenv("BWR_DHCP_PORT", std::to_string(server->Port()).c_str(), 1);
        }
        dhcpsapi::kea::InstallKeaServerAccess();
    }
    // The timeouts of 500 and 1500 ms keep a test against the silent server short, yet long enough
    // to act while the attempt runs.
    void useSilentPort(int port) {
        setenv("BWR_DHCP_PORT", std::to_string(port).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess(
            dhcpsapi::kea::KeaTimeouts{std::chrono::milliseconds(500), std::chrono::milliseconds(1500)});
    }

    // The tool's window on a machine of examples/machines.
    void openWindow(const char* machineFile) {
        // Both are released before new ones are made. Assigning straight over them would build the
        // new machine override while the old one was still in force, and under a window still
        // using it.
        window.reset();
        machine.reset();
        machine = std::make_unique<machine::MachineOverride>(pagetest::exampleMachine(machineFile));
        window = std::make_unique<CBWRPXEConfiguratorDlg>();
        window->show();
        window->activateWindow();
        // Focus and key events need an active window. A failure here returns from this helper
        // alone.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    CPXETroubleshootDlg* troubleshootPage() const {
        return qobject_cast<CPXETroubleshootDlg*>(window->PageHost()->Page(PageTroubleshoot));
    }
    // Null when the page does not exist or is of another type; callers that may run before a
    // connection must check.
    CPXEScopeListDlg* scopeList() const {
        return qobject_cast<CPXEScopeListDlg*>(window->PageHost()->Page(PageScopeList));
    }
    // The controls are looked up on each call and not kept, because openWindow replaces the window
    // and pointers into the old one would dangle.
    QComboBox* serverBox() const { return control<QComboBox>(troubleshootPage(), IDC_TS_SERVER); }
    QLineEdit* userEdit() const { return control<QLineEdit>(troubleshootPage(), IDC_TS_USER); }
    QLineEdit* passwordEdit() const { return control<QLineEdit>(troubleshootPage(), IDC_TS_PASSWORD); }
    QWidget* loginButton() const { return control(troubleshootPage(), IDC_TS_LOGIN); }
    CPictureEx* loader() const { return control<CPictureEx>(troubleshootPage(), IDC_TS_LOADER); }
    QString statusText() const { return control<CJpegFrame>(window.get(), kStatusBar)->Text(); }

    void fillForm(const QString& serverText, const QString& userText, const QString& passwordText) {
        serverBox()->setEditText(serverText);
        userEdit()->setText(userText);
        passwordEdit()->setText(passwordText);
    }
    void clickLogin() { QTest::mouseClick(loginButton(), Qt::LeftButton); }
    bool waitForAttempt() {
        QElapsedTimer waited;
        waited.start();
        // Waits by running the event loop, since the worker's result arrives as a message to the
        // window; a plain sleep would keep it from being handled. False means that the attempt was
        // still running after the time limit.
        while (window->ConnectAttemptRunning() && waited.elapsed() < kAttemptTimeoutMs) {
            QTest::qWait(20);
        }
        return !window->ConnectAttemptRunning();
    }
    // Goes to whichever port BWR_DHCP_PORT names, so a test that has set up a proxy connects
    // through it. A failed check returns to the test, which then goes on.
    void connectAsAdmin() {
        fillForm(QStringLiteral("127.0.0.1"), user, QString::fromStdWString(server->Password()));
        clickLogin();
        QVERIFY(waitForAttempt());
        QCOMPARE(window->currentPage, int(PageScopeList));
    }

    int rowOf(const QString& scope) const {
        CGridListCtrlEx* grid = scopeList()->Grid();
        for (int r = 0; r < grid->GetItemCount(); ++r) {
            // Rows are found by their text because the list is read again after an update. An
            // unknown scope gives -1, which no grid row matches.
            if (grid->GetItemText(r, 1) == scope) {
                return r;
            }
        }
        return -1;
    }
    // Clicks the link of a scope's row; `act` runs inside the pop-up it opens, which must be
    // closed by then.
    void clickScope(const QString& scope, const std::function<void(CUpdatePopUP&)>& act) {
        int opened = 0;
        // The observer is called while the pop-up is open and the click below has not returned,
        // which is why the work is handed over beforehand.
        scopeList()->SetPopUpObserver([&](CUpdatePopUP& popUp) {
            ++opened;
            act(popUp);
            if (popUp.isVisible()) {
                // Cancels a pop-up that the action left open, so the click can return.
                popUp.OnCancel();
            }
        });
        CGridListCtrlEx* grid = scopeList()->Grid();
        const QModelIndex index = grid->model()->index(rowOf(scope), 4);
        // Scrolled into view first: the rectangle is relative to the viewport, and a click outside
        // it would miss the row.
        grid->scrollTo(index);
        const QRect cell = grid->visualRect(index);
        // Aims 8 pixels in from the cell's left edge, where the link text begins, not at the
        // middle of a cell that may be wider than its text.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
        // Removed because it refers to the local counter and to the caller's action, which are
        // both gone after this call.
        scopeList()->SetPopUpObserver({});
        // Catches a click that opened nothing, in which case none of the action's checks would
        // have run.
        QCOMPARE(opened, 1);
    }

    // Returns the log of the whole run, not of one test. A file that cannot be opened is skipped.
    QString logText() const {
        QString all;
        QDirIterator files(workspace.path() + QStringLiteral("/Logs"), QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += QString::fromUtf8(file.readAll());
            }
        }
        return all;
    }

    // Members are destroyed in reverse order, so after an early stop the window still goes first,
    // then the machine and the server, and the workspace last.
    windowtest::Workspace workspace{true};
    std::unique_ptr<keatest::KeaTestServer> server;
    std::unique_ptr<machine::MachineOverride> machine;
    json base;
    QString user;
    std::unique_ptr<CBWRPXEConfiguratorDlg> window;
};

QTEST_MAIN(DhcpWorkflowTest)
#include "DhcpWorkflowTest.moc"
