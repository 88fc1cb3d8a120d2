#include "app/LaunchLogin.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "ui/BWRPXEConfiguratorDlg.h"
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

// The password, taken out of the environment: its text there is overwritten before the
// variable is removed, so no copy stays in the process's environment.
QString takePassword() {
    char* value = std::getenv("BWR_DHCP_PASSWORD");
    if (value == nullptr) {
        return {};
    }
    QString password = QString::fromUtf8(value);
    std::memset(value, 0, std::strlen(value));
    unsetenv("BWR_DHCP_PASSWORD");
    return password;
}

template <class T> T* formControl(const CPxePage* page, int id) {
    return page != nullptr ? page->findChild<T*>(QStringLiteral("ctl_%1").arg(id)) : nullptr;
}

} // namespace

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
        done(false);
        return;
    }
    server->setEditText(environmentText("BWR_DHCP_SERVER"));
    user->setText(environmentText("BWR_DHCP_USER"));
    password->setText(takePassword());
    login->click();

    // Wait for the attempt's result on the window's own event loop.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, done = std::move(done)] {
        if (window.ConnectAttemptRunning()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        done(window.currentPage == PageScopeList);
    });
    poll->start(kPollMs);
}

} // namespace launch
