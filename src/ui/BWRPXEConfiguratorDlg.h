#pragma once
// The main window: a caption-less window that draws its own header (logo, title, office label,
// minimise and close buttons), a one-line status bar with its icon, the page host and the
// version label. It is the message hub of the user interface: the pages send or post their
// requests to it (controls/AppMessages.h), and it switches pages, shows status messages and
// runs the DHCP connection workflow. It owns the DHCP session (the engine, the user and the
// scopes read) that the pages show.

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "controls/WindowDrag.h"
#include "controls/WindowMessage.h"
#include "dhcp/DhcpSession.h"
#include "ui/DialogTemplate.h"
#include "ui/PageFactory.h"

class CJpegButton;
class CJpegFrame;
class CTransparentStatic;
class CTransparentStatic2;
class CPXEDynWnd;
struct StatusLook;

// The main window's controls (dialog 102).
enum MainWindowControl : int {
    IDC_PAGE_HOST = 1001,
    IDC_HEADER = 1002,
    IDC_LOGO = 1003,
    IDC_TITLE = 1004,
    IDC_VERSION = 1006,
    IDC_MINIMISE = 1015,
    IDC_CLOSE = 1027,
    IDC_STATUS_BAR = 1062,
    IDC_OFFICE = 1086,
    IDC_STATUS_ICON = 1097,
};

// The window's resource: its size and control table in dialog units.
const ui::DialogTemplate& MainWindowResource();

class CBWRPXEConfiguratorDlg : public QDialog {
    Q_OBJECT
public:
    using WPARAM = winmsg::WPARAM;
    using LPARAM = winmsg::LPARAM;
    using LRESULT = winmsg::LRESULT;

    // Status messages of kind success hide themselves after this period (timer 2002).
    static constexpr int kStatusPeriodMs = 10000;

    explicit CBWRPXEConfiguratorDlg(QWidget* parent = nullptr);
    ~CBWRPXEConfiguratorDlg() override;

    // Tests give the page host pages of their own; call before the window is first shown.
    void SetPageFactory(PageFactory factory);
    // Tests shorten the status period.
    void SetStatusPeriod(int milliseconds);

    // The window's initialisation; runs once, when it is first shown.
    bool OnInitDialog();

    CPXEDynWnd* PageHost() const { return pageHost; }
    const QTimer& StatusTimer() const { return statusTimer; }

    // Message handlers (the message map).
    LRESULT OnConnectDhcp(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowScopeList(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowSummary(WPARAM wParam, LPARAM lParam);
    LRESULT OnConnectDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnStatusMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnGoHome(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetOfficeText(WPARAM wParam, LPARAM lParam);

    // The connection worker: makes the network connection to the DHCP server on its own thread
    // and posts UWM_CONNECT_DONE with the result. 0, or -1 (as unsigned) without a window.
    static unsigned ConnectWorker(void* param);
    // Classifies the scopes the session read into its scope map and counts, and posts
    // UWM_DHCP_SUMMARY to the troubleshoot page.
    void PopulateScopes();
    // A connection attempt is running: from the login request until its result has been handled.
    bool ConnectAttemptRunning() const { return session.AttemptOpen(); }

    // The DHCP session: the engine, the user of the last login and the scopes read.
    DhcpSession& Session() { return session; }
    const DhcpSession& Session() const { return session; }

    // Index of the page shown.
    int currentPage = PageTroubleshoot;
    // A connection attempt is running (written by the connection worker too).
    std::atomic<int> connectBusy{0};
    // Left inset of the status text, in pixels: the status icon's width and a quarter.
    int statusTextInset = 0;

public slots:
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createControls();
    // Ties the session's classifications to this window (ConnectionWorkflow.cpp).
    void bindSession();
    void applyStatusBox(const StatusLook& look);
    void showStatus(const StatusLook& look, const std::wstring& text);
    void hideStatus();
    void logStatusLine(const std::wstring& text, int line);
    // The client area (inside the thin border) and its top band that drags the window.
    QRect clientRect() const;
    QRect dragArea() const;

    QImage background;
    QIcon icon;
    CJpegButton* closeButton = nullptr;
    CJpegButton* minimiseButton = nullptr;
    CPXEDynWnd* pageHost = nullptr;
    CJpegFrame* logo = nullptr;
    CTransparentStatic* versionLabel = nullptr;
    CJpegFrame* header = nullptr;
    CTransparentStatic2* title = nullptr;
    CJpegFrame* statusBar = nullptr;
    CTransparentStatic* officeLabel = nullptr;
    CJpegFrame* statusIcon = nullptr;

    DhcpSession session;
    // The worker of the last connection attempt; joined before the next one and when the window
    // goes, so the session never goes from under it.
    std::thread connectThread;

    QTimer statusTimer; // timer 2002
    bool initialised = false;
    controls::WindowDrag drag; // by the top band
};
