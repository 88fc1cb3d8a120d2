/*
 * Stands in for the page on both sides of the login: a click on Login goes to the main window as
 * UWM_CONNECT_DHCP, and each UWM_DHCP_SUMMARY sent to the page raises a counter instead of showing
 * anything. `state` is public, so whoever creates the page can fill it before
 * GetTroubleshootState() hands it out.
 */
#pragma once
// A troubleshoot page reduced to what the connection workflow uses: the DHCP login form
// (server box 1051, user name 1053, password 1054, Login button 1048, loader 1130), what
// detection found, and a count of the DHCP summaries it was told to show.

#include <QComboBox>
#include <QLineEdit>

#include "controls/AnimatedPicture.h"
#include "controls/AppMessages.h"
#include "controls/JpegButton.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/DialogTemplate.h"
#include "ui/PxePage.h"

namespace dhcptest {

class LoginFormPage : public CPxePage {
public:
    explicit LoginFormPage(QWidget* host) : CPxePage(resource(), host) {
        setObjectName(QStringLiteral("page_105"));
        server = new QComboBox(this);
        server->setEditable(true);
        ui::placeControl(server, {1051, ui::ControlKind::ComboBox, 295, 199, 150, 30, ""});
        user = new QLineEdit(this);
        ui::placeControl(user, {1053, ui::ControlKind::Edit, 295, 227, 132, 12, ""});
        password = new QLineEdit(this);
        password->setEchoMode(QLineEdit::Password);
        ui::placeControl(password, {1054, ui::ControlKind::Edit, 295, 258, 132, 12, ""});
        login = new CJpegButton(this);
        login->setText(QStringLiteral("Login"));
        ui::placeControl(login, {1048, ui::ControlKind::PushButton, 296, 278, 88, 14, ""});
        loader = new CPictureEx(this);
        ui::placeControl(loader, {1130, ui::ControlKind::Frame, 294, 276, 20, 20, ""});
        loader->Load(QStringLiteral("Images\\loader.gif"));
        loader->hide();
        // MainWindow() is asked at the time of the click, not during construction. With `this` as
        // context the connection ends with the page.
        QObject::connect(login, &QAbstractButton::clicked, this,
                         [this] { winmsg::SendMessage(MainWindow(), winmsg::UWM_CONNECT_DHCP); });
    }

    const TroubleshootState* GetTroubleshootState() const override { return &state; }
    // Only the password is emptied; the server and user name stay as entered.
    void ShowLoginForm() override { password->clear(); }

    TroubleshootState state;
    int summaries = 0;

protected:
    bool event(QEvent* event) override {
        // The type must be tested first, since the cast is valid only for events of that type. All
        // other events go on to the base class.
        if (event->type() == winmsg::messageEventType() &&
            static_cast<winmsg::MessageEvent*>(event)->message == winmsg::UWM_DHCP_SUMMARY) {
            ++summaries;
            return true;
        }
        return CPxePage::event(event);
    }

private:
    // Static because the constructor calls it before the base class exists. The template inside
    // lives until the program ends, so a reference to it stays valid.
    static const ui::DialogTemplate& resource() {
        static const ui::DialogTemplate page{105, 498, 326, {}};
        return page;
    }

    // The controls are children of the page, which deletes them.
    QComboBox* server;
    QLineEdit* user;
    QLineEdit* password;
    CJpegButton* login;
    CPictureEx* loader;
};

} // namespace dhcptest
