/*
 * Drives the troubleshoot page's own login form in place of a separate connection path. The
 * password waits in a function-local static between the take at startup and the login, while
 * server and user are read from the environment only when the form is filled. After the click, a
 * timer owned by the window polls until the attempt ends, then reports the outcome once.
 */
#include "app/LaunchLogin.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "platform/process/ProcessHardening.h"
#include "platform/wnet/SecretText.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/DialogTemplate.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/PxePage.h"

namespace launch {

namespace {

constexpr int kPollMs = 20;

QString environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

// The password taken out of the environment at start, until the login uses it.
std::optional<wnet::SecretText>& keptPassword() {
    static std::optional<wnet::SecretText> password;
    return password;
}

template <class T> T* formControl(const CPxePage* page, int id) {
    // A null page yields null controls, so the caller's single check covers both a missing page
    // and a missing control.
    return page != nullptr ? ui::findControl<T>(page, id) : nullptr;
}

} // namespace

void TakeDhcpPassword() {
    keptPassword() = proc::TakeEnvironmentSecret("BWR_DHCP_PASSWORD");
}

void ForgetDhcpPassword() {
    keptPassword().reset();
}

bool HasDhcpLogin() {
    return !environmentText("BWR_DHCP_SERVER").isEmpty();
}

void LogInToDhcpServer(CBWRPXEConfiguratorDlg& window, std::function<void(bool connected)> done) {
    const CPxePage* page = window.PageHost()->Page(PageTroubleshoot);
    auto* server = formControl<QComboBox>(page, IDC_TS_SERVER);
    auto* user = formControl<QLineEdit>(page, IDC_TS_USER);
    auto* password = formControl<QLineEdit>(page, IDC_TS_PASSWORD);
    auto* login = formControl<QAbstractButton>(page, IDC_TS_LOGIN);
    if (server == nullptr || user == nullptr || password == nullptr || login == nullptr) {
        // The kept password is wiped on this path too, and done runs before this function returns.
        ForgetDhcpPassword();
        done(false);
        return;
    }
    server->setEditText(environmentText("BWR_DHCP_SERVER"));
    user->setText(environmentText("BWR_DHCP_USER"));
    // With no password kept, the field stays as it was.
    if (keptPassword()) {
        password->setText(QString::fromStdWString(keptPassword()->text()));
        ForgetDhcpPassword();
    }
    login->click();

    // Wait for the attempt's result on the window's own event loop.
    auto* poll = new QTimer(&window);
    // The window is both parent and context, so destroying it ends the polling without calling
    // done.
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, done = std::move(done)] {
        if (window.ConnectAttemptRunning()) {
            return;
        }
        poll->stop();
        // Deletion is deferred because this lambda belongs to the timer's connection and is still
        // running.
        poll->deleteLater();
        done(window.currentPage == PageScopeList);
    });
    poll->start(kPollMs);
}

} // namespace launch
