// The DHCP connection workflow of the main window: UWM_CONNECT_DHCP (the login form asks to
// connect) starts the connection worker, and UWM_CONNECT_DONE (the worker's result) logs on,
// reads and classifies the scopes and shows the scope list page.

#include <QComboBox>
#include <QLineEdit>

#include "controls/AppMessages.h"
#include "controls/PictureEx.h"
#include "dhcp/ScopeClassifier.h"
#include "logging/LogWrapper.h"
#include "platform/win/SystemText.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/PXEDynWnd.h"
#include "ui/PxePage.h"
#include "ui/StatusKind.h"

using namespace winmsg;

namespace {

// The troubleshoot page's login form controls.
constexpr int kLoginButton = 1048;
constexpr int kServerBox = 1051;
constexpr int kUserNameEdit = 1053;
constexpr int kPasswordEdit = 1054;
constexpr int kLoader = 1130;

// A form field is read as at most this many characters.
constexpr int kMaxFieldLength = 255;

QWidget* control(const CPxePage* page, int id) {
    return page != nullptr ? page->findChild<QWidget*>(QStringLiteral("ctl_%1").arg(id)) : nullptr;
}

// The text of an edit or of an editable combo box.
std::wstring fieldText(const QWidget* field) {
    QString text;
    if (const auto* combo = qobject_cast<const QComboBox*>(field)) {
        text = combo->currentText();
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(field)) {
        text = edit->text();
    }
    return text.left(kMaxFieldLength).toStdWString();
}

void sendStatus(QObject* window, StatusKind kind, const std::wstring& text) {
    SendMessage(window, UWM_STATUS_MESSAGE, static_cast<WPARAM>(kind),
                reinterpret_cast<LPARAM>(text.c_str()));
}

// The message of a failed connection: the system's text for the code, or the code itself when
// the system has no text for it.
std::wstring failureMessage(win::DWORD code) {
    const std::wstring cause = win::SystemErrorText(code);
    if (cause.empty()) {
        return win::Fmt(L"Failed to connect to DHCP server. Error code: %u", code);
    }
    return win::Fmt(L"Failed to connect to DHCP server. %s", cause);
}

} // namespace

const TroubleshootState* CBWRPXEConfiguratorDlg::TroubleshootPageState() const {
    const CPxePage* page = pageHost->Page(PageTroubleshoot);
    return page != nullptr ? page->GetTroubleshootState() : nullptr;
}

void CBWRPXEConfiguratorDlg::PopulateScopes() {
    ::PopulateScopes(engine,
                     {scopeMap, fullyConfiguredScopes, partiallyConfiguredScopes, notConfiguredScopes},
                     BWR_SOURCE_FILE, __LINE__, [this] {
                         PostMessage(pageHost->Page(PageTroubleshoot), UWM_DHCP_SUMMARY,
                                     reinterpret_cast<WPARAM>(this), 0);
                     });
}

CBWRPXEConfiguratorDlg::LRESULT CBWRPXEConfiguratorDlg::OnConnectDhcp(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // One attempt at a time: the request claims the flag here, on the UI thread, before any
    // worker exists, so a second request is turned away at once.
    int idle = 0;
    if (!connectBusy.compare_exchange_strong(idle, 1)) {
        return 0;
    }

    const CPxePage* page = pageHost->Page(PageTroubleshoot);
    const std::wstring user = fieldText(control(page, kUserNameEdit));
    std::wstring typedPassword = fieldText(control(page, kPasswordEdit));
    const std::wstring server = fieldText(control(page, kServerBox));
    if (user.empty() || typedPassword.empty() || server.empty()) {
        wnet::WipeText(typedPassword);
        connectBusy = 0;
        sendStatus(this, StatusError, L"Input Missing. Enter details on all fields.");
        return 0;
    }

    serverBeforeAttempt = engine.dhcpServerIp;
    pxeBeforeAttempt = engine.pxeIp;
    engine.setDhcpServerIp(server);
    userName = user;
    password = wnet::SecretText(typedPassword);
    wnet::WipeText(typedPassword);

    LogInfo(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__, win::Fmt(L"DHCP Server Address: %s", server));

    // The PXE server is this machine when it runs a server product and has an adapter on the
    // DHCP server's network; otherwise the user enters it in the update pop-up.
    std::wstring pxeIp = L"--";
    if (const TroubleshootState* state = TroubleshootPageState();
        state != nullptr && state->serverKind != 0) {
        if (const auto adapter = state->localAdapters.find(server); adapter != state->localAdapters.end()) {
            pxeIp = adapter->second.address;
        }
    }
    engine.SetPxeIpAddress(pxeIp);

    if (QWidget* login = control(page, kLoginButton)) {
        login->hide();
    }
    if (auto* loader = qobject_cast<CPictureEx*>(control(page, kLoader))) {
        loader->show();
        loader->Start();
    }

    if (connectThread.joinable()) {
        connectThread.join(); // the previous worker has posted its result and ended
    }
    // The connection, the logon and the first read share one deadline (BWR_DHCP_TIMEOUT).
    engine.BeginOperation();
    attemptRunning = true;
    connectThread = std::thread(&CBWRPXEConfiguratorDlg::ConnectWorker, this);
    return 0;
}

unsigned CBWRPXEConfiguratorDlg::ConnectWorker(void* param) {
    auto* window = static_cast<CBWRPXEConfiguratorDlg*>(param);
    if (window == nullptr) {
        return static_cast<unsigned>(-1);
    }
    // The UI thread leaves these alone while the attempt runs; take copies first.
    const std::wstring user = window->userName;
    std::wstring secret = window->password.text();
    const win::DWORD code = window->engine.ConnectToServer(user, secret);
    wnet::WipeText(secret);
    PostMessage(window, UWM_CONNECT_DONE, code, 0);
    return 0;
}

CBWRPXEConfiguratorDlg::LRESULT CBWRPXEConfiguratorDlg::OnConnectDone(WPARAM wParam, LPARAM /*lParam*/) {
    if (connectThread.joinable()) {
        connectThread.join(); // it ends right after posting this message
    }
    attemptRunning = false;

    auto code = static_cast<win::DWORD>(wParam);
    if (code == 0) {
        // A logon that fails reads nothing: it is a failed connection like any other, so the
        // scopes of an earlier server are never shown as this server's.
        code = engine.LogonToServer(userName, password.text());
    }
    engine.EndOperation();
    if (code != 0) {
        connectBusy = 0;
        engine.setDhcpServerIp(serverBeforeAttempt);
        engine.SetPxeIpAddress(pxeBeforeAttempt);
        const std::wstring message = failureMessage(code);
        sendStatus(this, StatusError, message);
        LogInfo(L"%s", message);
    } else {
        sendStatus(this, StatusSuccess, L"DHCP Server Connected Successfully!");
        PopulateScopes();
        currentPage = PageScopeList;
        pageHost->ShowPage(PageScopeList);
        if (CPxePage* scopeList = pageHost->Page(PageScopeList)) {
            scopeList->ShowScopeSummary(*this);
        }
    }

    password.clear();
    const CPxePage* page = pageHost->Page(PageTroubleshoot);
    if (QWidget* login = control(page, kLoginButton)) {
        login->show();
    }
    if (auto* loader = qobject_cast<CPictureEx*>(control(page, kLoader))) {
        loader->Stop();
        loader->hide();
    }
    return static_cast<LRESULT>(code);
}
