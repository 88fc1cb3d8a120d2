#pragma once
// The page host: shows exactly one page at a time. Each page is created on its first showing
// and kept, hidden or shown, until the host goes.

#include <QWidget>

#include "ui/PageFactory.h"

class CPxePage;

class CPXEDynWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPXEDynWnd(QWidget* parent = nullptr);

    // The window to which every page sends its requests.
    void SetMainWindow(QWidget* window) { mainWindow = window; }
    // The DHCP session the pages show (the main window's).
    void SetSession(DhcpSession* dhcpSession) { session = dhcpSession; }
    // Tests give the host pages of their own; the program's pages by default.
    void SetPageFactory(PageFactory factory);

    // Hides the page shown and shows the page of that index, creating it on first use. An index
    // that names no page leaves every page hidden.
    void ShowPage(int index);

    // The page of an index, or null when it has not been created (or the index names none).
    CPxePage* Page(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CPxePage*& slot(int index);
    CPxePage* createPage(int index);

    QWidget* mainWindow = nullptr;
    DhcpSession* session = nullptr;
    PageFactory factory;
    CPxePage* scopeListPage = nullptr;
    CPxePage* troubleshootPage = nullptr;
    CPxePage* summaryPage = nullptr;
    CPxePage* noPage = nullptr;
};
