#pragma once
// The troubleshoot page (dialog 105), the page the main window shows first. Three sections from
// top to bottom: the PXE section (this machine's addresses, the start button of a
// troubleshooting run, the results grid and the "View Details" link), an alert strip shown
// instead of it when no server product is installed, and the DHCP section with either the login
// form or, after a connection, the DHCP summary.
//
// The page owns the TroubleshootState for its whole life; the summary page reads it through
// this page. It does no DHCP work itself: Login (and Enter) ask the main window to connect, and
// the main window later asks the page to show the DHCP summary (UWM_DHCP_SUMMARY).

#include <QString>
#include <initializer_list>

#include "controls/WindowMessage.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/DialogTemplate.h"
#include "ui/PxePage.h"

struct DhcpSessionView;
class CGridListCtrlEx;
class CJpegButton;
class CJpegFrame;
class CPictureEx;
class CServerComboBox;
class CTransparentStatic2;
class QGroupBox;
class QLineEdit;

// The page's controls (dialog 105).
enum TroubleshootPageControl : int {
    IDC_TS_PXE_HEADER = 1039,
    IDC_TS_COMPUTER = 1049,
    IDC_TS_PXE_TITLE = 1040,
    IDC_TS_ADDRESSES = 1050,
    IDC_TS_VIEW_DETAILS = 1089,
    IDC_TS_START = 1033,
    IDC_TS_RESULTS = 1035,
    IDC_TS_ALERT = 1095,
    IDC_TS_ALERT_ICON = 1096,
    IDC_TS_DHCP_GROUP = 1088,
    IDC_TS_DHCP_HEADER = 1038,
    IDC_TS_DHCP_TITLE = 1037,
    IDC_TS_SUMMARY_BACK = 1065,
    IDC_TS_SUMMARY_PICTURE = 1064,
    IDC_TS_SUMMARY_SERVER = 1066,
    IDC_TS_CHANGE = 1067,
    IDC_TS_SUMMARY_PXE = 1069,
    IDC_TS_VIEW_SCOPES = 1021,
    IDC_TS_SUMMARY_USER = 1068,
    IDC_TS_FULLY_LABEL = 1070,
    IDC_TS_FULLY_COUNT = 1071,
    IDC_TS_PARTIALLY_LABEL = 1072,
    IDC_TS_PARTIALLY_COUNT = 1073,
    IDC_TS_NOT_LABEL = 1074,
    IDC_TS_NOT_COUNT = 1075,
    IDC_TS_LOGIN_PICTURE = 1056,
    IDC_TS_SERVER_LABEL = 1057,
    IDC_TS_SERVER = 1051,
    IDC_TS_USER_LABEL = 1058,
    IDC_TS_USER = 1053,
    IDC_TS_PASSWORD_LABEL = 1059,
    IDC_TS_PASSWORD = 1054,
    IDC_TS_SHOW_PASSWORD = 1015,
    IDC_TS_LOGIN = 1048,
    IDC_TS_LOADER = 1130,
    IDC_TS_NOTE = 1055,
};

// The page's resource: its extent and control table in dialog units.
const ui::DialogTemplate& TroubleshootPageResource();

class CPXETroubleshootDlg : public CPxePage {
    Q_OBJECT
public:
    using WPARAM = winmsg::WPARAM;
    using LPARAM = winmsg::LPARAM;
    using LRESULT = winmsg::LRESULT;

    // The mask character of the password edit.
    static constexpr char16_t kPasswordMask = u'\u2022';
    // The login form's fields take at most this many characters.
    static constexpr int kMaxFieldLength = 255;

    explicit CPXETroubleshootDlg(QWidget* host);
    ~CPXETroubleshootDlg() override;

    // Detection, layout, the DHCP server candidates and the office text.
    void OnInitDialog() override;
    // Enter asks the main window to connect; Escape is swallowed.
    bool PreTranslateMessage(QKeyEvent& key) override;
    // The DHCP section shows the login form; the password is emptied.
    void ShowLoginForm() override;
    // The DHCP section shows the summary read from the main window: user, server, PXE server
    // address and the three scope counts.
    void ShowDhcpSummary(const DhcpSessionView& view);

    // The start button: the first run moves the lower block back down and shows the grid; every
    // run refills the grid and shows "View Details".
    void OnStartTroubleshooting();
    // Shows or hides the password's characters (nothing but a redraw while it is empty).
    void TogglePassword();
    // Moves the lower block: down by |offset| for an offset of 0 or less, up by the offset
    // otherwise.
    void ShiftLowerControls(int offset);

    // What the checks and the detection produced; read by the main window and the summary page.
    TroubleshootState& State() { return state; }
    const TroubleshootState& State() const { return state; }
    const TroubleshootState* GetTroubleshootState() const override { return &state; }

    // The login form, read and driven by the main window's connection workflow.
    QString DhcpServerText() const;
    QString UserNameText() const;
    CJpegButton* LoginButton() const { return loginButton; }

    int LayoutShift() const { return layoutShift; }

    // Message handlers (the message map).
    LRESULT OnDhcpSummary(WPARAM wParam, LPARAM lParam);
    LRESULT OnGridClicked(WPARAM wParam, LPARAM lParam);

protected:
    bool event(QEvent* event) override;

private:
    void createControls();
    void SetUpControls();
    void setUpResultsGrid();
    void refreshResultsList();
    void fillServerCandidates();
    void sendOfficeText();
    void checkServerAddress();
    void setPasswordPictures(const QString& picture);
    void showControls(std::initializer_list<int> ids, bool visible);
    QWidget* control(int id) const;

    TroubleshootState state;

    CJpegFrame* pxeHeader = nullptr;
    CJpegFrame* computer = nullptr;
    CTransparentStatic2* pxeTitle = nullptr;
    CTransparentStatic2* addresses = nullptr;
    CTransparentStatic2* viewDetails = nullptr;
    CJpegButton* startButton = nullptr;
    CGridListCtrlEx* results = nullptr;
    CJpegFrame* alertStrip = nullptr;
    CJpegFrame* alertIcon = nullptr;
    QGroupBox* dhcpGroup = nullptr;
    CJpegFrame* dhcpHeader = nullptr;
    CTransparentStatic2* dhcpTitle = nullptr;
    CJpegFrame* summaryBack = nullptr;
    CJpegFrame* summaryPicture = nullptr;
    CTransparentStatic2* summaryServer = nullptr;
    CTransparentStatic2* changeLink = nullptr;
    CTransparentStatic2* summaryPxe = nullptr;
    CTransparentStatic2* viewScopes = nullptr;
    CTransparentStatic2* summaryUser = nullptr;
    CTransparentStatic2* fullyLabel = nullptr;
    CTransparentStatic2* fullyCount = nullptr;
    CTransparentStatic2* partiallyLabel = nullptr;
    CTransparentStatic2* partiallyCount = nullptr;
    CTransparentStatic2* notLabel = nullptr;
    CTransparentStatic2* notCount = nullptr;
    CJpegFrame* loginPicture = nullptr;
    CTransparentStatic2* serverLabel = nullptr;
    CServerComboBox* serverBox = nullptr;
    CTransparentStatic2* userLabel = nullptr;
    QLineEdit* userEdit = nullptr;
    CTransparentStatic2* passwordLabel = nullptr;
    QLineEdit* passwordEdit = nullptr;
    CJpegButton* passwordButton = nullptr;
    CJpegButton* loginButton = nullptr;
    CPictureEx* loader = nullptr;
    CTransparentStatic2* note = nullptr;

    // How far the lower block was moved up at initialisation, in pixels.
    int layoutShift = 0;
    // Set until the first run has moved the lower block back down and shown the grid.
    int firstRunPending = 1;
    // An invalid DHCP server address was reported; every later valid one hides the status bar.
    int invalidServerReported = 0;
    // The password edit shows mask characters.
    bool passwordHidden = true;
    QString showPicture;
    QString hidePicture;
    QString blankPicture;
};
