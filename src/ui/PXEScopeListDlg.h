#pragma once
// The scope list page (dialog 104): who is logged on to which DHCP server, the PXE server
// address, the counts of fully, partially and not configured scopes, and one grid row per scope
// of the main window's scope map. A click on a row opens the update pop-up for that scope; a
// confirmed pop-up makes the engine write the chosen boot configurations, after which the page
// reads the server again and shows the new state.
//
// The page holds no scope data of its own: every fill reads the main window's DHCP session, and
// an update is one step of that session.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/WindowMessage.h"
#include "dhcp/PxeTypes.h"
#include "ui/PxePage.h"

class CGridListCtrlEx;
class CJpegButton;
class CJpegFrame;
class CTransparentStatic2;
class CUpdatePopUP;

// The scope list page's controls (dialog 104).
enum ScopeListControl : int {
    IDC_SCOPE_GRID = 1022,
    IDC_SCOPE_PANEL = 1065,
    IDC_SCOPE_DHCP_PICTURE = 1064,
    IDC_SCOPE_SERVER = 1066,
    IDC_SCOPE_CHANGE = 1067,
    IDC_SCOPE_PXE = 1069,
    IDC_SCOPE_USER = 1068,
    IDC_SCOPE_FULLY_TEXT = 1070,
    IDC_SCOPE_FULLY_COUNT = 1071,
    IDC_SCOPE_PARTIALLY_TEXT = 1072,
    IDC_SCOPE_PARTIALLY_COUNT = 1073,
    IDC_SCOPE_NOT_TEXT = 1074,
    IDC_SCOPE_NOT_COUNT = 1075,
    IDC_SCOPE_HOME_BUTTON = 1048,
    IDC_SCOPE_HOME = 1092,
    IDC_SCOPE_TRAIL = 1093,
    IDC_SCOPE_PATH_HEADING = 1109,
    IDC_SCOPE_PATH_NOTE = 1110,
};

// The grid's image list indices.
enum ScopeListImage : int {
    ScopeImageFully = 1,
    ScopeImageNot = 2,
    ScopeImagePartially = 3,
    ScopeImageIncomplete = 4,
    ScopeImageServerLevel = 5,
};

class CPXEScopeListDlg : public CPxePage {
    Q_OBJECT
public:
    using WPARAM = winmsg::WPARAM;
    using LPARAM = winmsg::LPARAM;
    using LRESULT = winmsg::LRESULT;

    // `troubleshootPage`: where the page learns whether this machine runs a server product.
    CPXEScopeListDlg(QWidget* host, CPxePage* troubleshootPage);
    ~CPXEScopeListDlg() override;

    void OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent& key) override;

    // Fills the labels, the counts and the grid from the session's view.
    void ShowScopeSummary(const DhcpSessionView& view) override;
    // Rebuilds the grid rows from the scopes of the view shown last.
    void FillScopeList();

    // The grid's click notifications (UWM_GRID_LINK_CLICKED, UWM_GRID_CLICKED): wParam is the
    // clicked row. A click on a link cell brings both; it opens one pop-up.
    LRESULT OnConfigureScope(WPARAM wParam, LPARAM lParam);
    LRESULT OnGridLinkClicked(WPARAM wParam, LPARAM lParam);
    LRESULT OnGridClicked(WPARAM wParam, LPARAM lParam);

    CGridListCtrlEx* Grid() const { return grid; }

    // Tests watch the pop-up: called once it is set up and before its modal run.
    void SetPopUpObserver(std::function<void(CUpdatePopUP&)> observer) {
        popUpObserver = std::move(observer);
    }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void goHome(WPARAM mode);

    CGridListCtrlEx* grid = nullptr;
    CJpegFrame* panel = nullptr;
    CJpegFrame* dhcpPicture = nullptr;
    CTransparentStatic2* serverLabel = nullptr;
    CTransparentStatic2* changeLabel = nullptr;
    CTransparentStatic2* pxeLabel = nullptr;
    CTransparentStatic2* userLabel = nullptr;
    CTransparentStatic2* fullyText = nullptr;
    CTransparentStatic2* fullyCount = nullptr;
    CTransparentStatic2* partiallyText = nullptr;
    CTransparentStatic2* partiallyCount = nullptr;
    CTransparentStatic2* notText = nullptr;
    CTransparentStatic2* notCount = nullptr;
    CJpegButton* homeButton = nullptr;
    CTransparentStatic2* homeLabel = nullptr;
    CTransparentStatic2* trailLabel = nullptr;
    CTransparentStatic2* pathHeading = nullptr;
    CTransparentStatic2* pathNote = nullptr;

    QPointer<CPxePage> troubleshootPage;
    // The scopes shown, once ShowScopeSummary has run (they belong to the session), and the
    // scope address of each grid row: a row's item data is its index here.
    const ScopeMap* shownScopes = nullptr;
    std::vector<std::wstring> rowScopes;
    // The row of a link click whose ordinary click notification is still to come: that second
    // notification of the same click opens nothing. A new press on the grid forgets it.
    WPARAM linkClickRow = 0;
    bool linkClickPending = false;
    std::function<void(CUpdatePopUP&)> popUpObserver;
};
