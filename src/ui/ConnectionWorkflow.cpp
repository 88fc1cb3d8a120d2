// The DHCP connection workflow of the main window: UWM_CONNECT_DHCP (the login form asks to
// connect) starts the connection worker, and UWM_CONNECT_DONE (the worker's result) logs on,
// reads and classifies the scopes and shows the scope list page.

#include <QComboBox>
#include <QLineEdit>

#include "controls/AppMessages.h"
#include "controls/PictureEx.h"
#include "logging/LogWrapper.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/DhcpFailureText.h"
#include "ui/DialogTemplate.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/PxePage.h"
#include "ui/StatusKind.h"

using namespace winmsg;

namespace {

// A form field is read as at most this many characters.
constexpr int kMaxFieldLength = 255;

QWidget* control(const CPxePage* page, int id) {
    return page != nullptr ? ui::findControl<QWidget>(page, id) : nullptr;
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

} // namespace

void CBWRPXEConfiguratorDlg::bindSession() {
    // Each classification of the scopes read is logged under this position and shown on the
    // troubleshoot page's DHCP summary.
    session.OnClassified({BWR_SOURCE_FILE, __LINE__}, [this] {
        PostMessage(pageHost->Page(PageTroubleshoot), UWM_DHCP_SUMMARY, reinterpret_cast<WPARAM>(this), 0);
    });
}

void CBWRPXEConfiguratorDlg::PopulateScopes() {
    session.PopulateScopes();
}

CBWRPXEConfiguratorDlg::LRESULT CBWRPXEConfiguratorDlg::OnConnectDhcp(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // One attempt at a time: the request claims the flag here, on the UI thread, before any
    // worker exists, so a second request is turned away at once.
    int idle = 0;
    if (!connectBusy.compare_exchange_strong(idle, 1)) {
        return 0;
    }

    const CPxePage* page = pageHost->Page(PageTroubleshoot);
    std::wstring user = fieldText(control(page, IDC_TS_USER));
    std::wstring typedPassword = fieldText(control(page, IDC_TS_PASSWORD));
    const std::wstring server = fieldText(control(page, IDC_TS_SERVER));
    if (user.empty() || typedPassword.empty() || server.empty()) {
        wnet::WipeText(typedPassword);
        connectBusy = 0;
        sendStatus(this, StatusError, L"Input Missing. Enter details on all fields.");
        return 0;
    }
    // The connection, the logon and the first read share one deadline (BWR_DHCP_TIMEOUT).
    session.BeginAttempt(server, std::move(user), wnet::SecretText(typedPassword));
    wnet::WipeText(typedPassword);

    LogInfo(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__, win::Fmt(L"DHCP Server Address: %s", server));

    // The PXE server is this machine when it runs a server product and has an adapter on the
    // DHCP server's network; otherwise the user enters it in the update pop-up.
    std::wstring pxeIp = L"--";
    if (const TroubleshootState* state = page != nullptr ? page->GetTroubleshootState() : nullptr;
        state != nullptr && state->serverKind != 0) {
        if (const auto adapter = state->localAdapters.find(server); adapter != state->localAdapters.end()) {
            pxeIp = adapter->second.address;
        }
    }
    session.SetPxeIpAddress(pxeIp);

    if (QWidget* login = control(page, IDC_TS_LOGIN)) {
        login->hide();
    }
    if (auto* loader = qobject_cast<CPictureEx*>(control(page, IDC_TS_LOADER))) {
        loader->show();
        loader->Start();
    }

    if (connectThread.joinable()) {
        connectThread.join(); // the previous worker has posted its result and ended
    }
    connectThread = std::thread(&CBWRPXEConfiguratorDlg::ConnectWorker, this);
    return 0;
}

unsigned CBWRPXEConfiguratorDlg::ConnectWorker(void* param) {
    auto* window = static_cast<CBWRPXEConfiguratorDlg*>(param);
    if (window == nullptr) {
        return static_cast<unsigned>(-1);
    }
    const win::DWORD code = window->session.Connect();
    PostMessage(window, UWM_CONNECT_DONE, code, 0);
    return 0;
}

CBWRPXEConfiguratorDlg::LRESULT CBWRPXEConfiguratorDlg::OnConnectDone(WPARAM wParam, LPARAM /*lParam*/) {
    if (connectThread.joinable()) {
        connectThread.join(); // it ends right after posting this message
    }

    const AttemptResult result = session.FinishAttempt(static_cast<win::DWORD>(wParam));
    if (result.code != 0) {
        connectBusy = 0;
        // A read that fails after a good logon says so: no scope list is shown for it.
        const std::wstring message = result.failed == AttemptStep::Read ? ReadFailureText(result.code)
                                                                        : ConnectFailureText(result.code);
        sendStatus(this, StatusError, message);
        LogInfo(L"%s", message);
    } else {
        sendStatus(this, StatusSuccess, L"DHCP Server Connected Successfully!");
        PopulateScopes();
        currentPage = PageScopeList;
        pageHost->ShowPage(PageScopeList);
        if (CPxePage* scopeList = pageHost->Page(PageScopeList)) {
            scopeList->ShowScopeSummary(session.View());
        }
    }

    const CPxePage* page = pageHost->Page(PageTroubleshoot);
    if (QWidget* login = control(page, IDC_TS_LOGIN)) {
        login->show();
    }
    if (auto* loader = qobject_cast<CPictureEx*>(control(page, IDC_TS_LOADER))) {
        loader->Stop();
        loader->hide();
    }
    return static_cast<LRESULT>(result.code);
}
