#pragma once
// The base of the pages that the page host shows: a borderless child window made from its
// dialog template, painted with the background picture, that sends its requests to the main
// window. The main window reaches a page only through the few operations below; each page
// overrides the ones that are its own.

#include <QImage>
#include <QWidget>

#include "ui/DialogTemplate.h"

class QKeyEvent;
class DhcpSession;
struct DhcpSessionView;
struct TroubleshootState;

class CPxePage : public QWidget {
    Q_OBJECT
public:
    // A page of the resource's size as a child of `host`.
    CPxePage(const ui::DialogTemplate& resource, QWidget* host);

    const ui::DialogTemplate& Resource() const { return resource; }

    // The window that receives every request of the page (given by the host before
    // OnInitDialog).
    void SetMainWindow(QWidget* window) { mainWindow = window; }
    QWidget* MainWindow() const { return mainWindow; }
    // The main window's DHCP session, what the DHCP pages show (given by the host before
    // OnInitDialog; null when the host has none).
    void SetSession(DhcpSession* dhcpSession) { session = dhcpSession; }

    // Runs once, right after the host has created the page and before it is placed. A page may
    // already send its messages to the main window here.
    virtual void OnInitDialog() {}

    // Enter and Escape pressed anywhere in the page, before the main window swallows them.
    // True when the page acted on the key.
    virtual bool PreTranslateMessage(QKeyEvent& key);

    // The scope list page: show the DHCP session's summary and scopes.
    virtual void ShowScopeSummary(const DhcpSessionView& view);
    // The summary page: select that check in its check list and show its details.
    virtual void SelectCheck(int row);
    // The troubleshoot page: bring back the DHCP login form.
    virtual void ShowLoginForm();
    // The troubleshoot page: what detection found (server kind, local adapters); null on the
    // other pages.
    virtual const TroubleshootState* GetTroubleshootState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    DhcpSession* Session() const { return session; }

private:
    const ui::DialogTemplate& resource;
    QWidget* mainWindow = nullptr;
    DhcpSession* session = nullptr;
    QImage background;
};
