#pragma once
// The diagnostic summary page (dialog 107): the details behind one of the four check results
// of the last troubleshooting run. A list on the left names the checks; choosing one fills the
// grid on the right and the coloured header above it with that check's remarks. The page holds
// no results of its own: it reads them from the troubleshoot page's state at every choice, so
// after a new run the next choice shows the new results.

#include <QString>
#include <cstdint>

#include "ui/DialogTemplate.h"
#include "ui/PxePage.h"

class CGridListCtrlEx;
class CJpegButton;
class CJpegFrame;
class CPXETroubleshootDlg;
class CTransparentStatic2;
class CXPGroupBox;
class ListboxEx;

// The page's controls (dialog 107).
enum SummaryPageControl : int {
    IDC_SUM_HOME = 1031,
    IDC_SUM_HOME_TEXT = 1090,
    IDC_SUM_LOCATION = 1094,
    IDC_SUM_LEFT_PANE = 1128,
    IDC_SUM_CHECKS = 1035,
    IDC_SUM_BACK = 1131,
    IDC_SUM_RIGHT_PANE = 1091,
    IDC_SUM_HEADER = 1098,
    IDC_SUM_DETAILS = 1085,
};

// The page's resource: its size and control table in dialog units.
const ui::DialogTemplate& SummaryPageResource();

class CTroubleshootSummary : public CPxePage {
    Q_OBJECT
public:
    // The list entries, by check index: 0 PXE Server, 1 Antivirus, 2 Firewall, 3 PXE Media.
    enum CheckEntry : int { EntryPxeServer = 0, EntryAntivirus = 1, EntryFirewall = 2, EntryPxeMedia = 3 };

    // `troubleshootPage` holds the results shown; without it the grid stays empty.
    CTroubleshootSummary(QWidget* host, CPXETroubleshootDlg* troubleshootPage);
    ~CTroubleshootSummary() override;

    void OnInitDialog() override;
    // Selects the check's entry (scrolled into view) and shows its details once.
    void SelectCheck(int row) override;

    // Rebuilds the header and the grid for the selected entry.
    void populateDetails();

    // How many times the details were built (the selection handler's runs).
    int PopulationCount() const { return populations; }

private:
    void createControls();
    void showResultHeader(std::int32_t severity, const QString& text);
    void populatePxeServer();
    void populateAntivirus();
    void populateFirewall();
    void populatePxeMedia();
    void goHome();

    CPXETroubleshootDlg* troubleshootPage;

    CJpegButton* homeButton = nullptr;
    CTransparentStatic2* homeText = nullptr;
    CTransparentStatic2* location = nullptr;
    CXPGroupBox* leftPane = nullptr;
    ListboxEx* checks = nullptr;
    CJpegButton* backButton = nullptr;
    CXPGroupBox* rightPane = nullptr;
    CJpegFrame* header = nullptr;
    CGridListCtrlEx* details = nullptr;
    int populations = 0;
};
