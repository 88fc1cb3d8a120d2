/*
 * Builds the summary page and turns the check results of the troubleshoot page into a coloured
 * header and a grid. A choice in the list, by the user or through SelectCheck, leads to
 * populateDetails, which empties the grid and hands over to one populate method for the selected
 * check. That method reads the state afresh, sets the header and, if there is something to list,
 * adds the columns first and then the rows. With nothing to list, the grid shows the check's
 * remarks in place of rows.
 */
#include "ui/TroubleshootSummary.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "controls/AppMessages.h"
#include "controls/Fonts.h"
#include "controls/GridListCtrlEx.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/ListboxEx.h"
#include "controls/TransparentStatic2.h"
#include "controls/XPGroupBox.h"
#include "logging/LogWrapper.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/StatusKind.h"

using namespace winmsg;

namespace {

const QColor kLinkBlue(66, 141, 222);
const QColor kPaneBorder(224, 227, 233);
const QColor kPaleRowBlue(246, 250, 255);

// The header's fill and outline (ARGB) for severities 1 success, 2 failure and 3 warning.
struct HeaderColours {
    std::uint32_t fill;
    std::uint32_t outline;
};
// Indexed by severity minus one, so the order of the entries matters. The colours repeat those in
// StatusKind.cpp; a change there does not reach this table.
constexpr HeaderColours kHeaderColours[] = {
    {0xFFE5FFEC, 0xFF6FBD84},
    {0xFFFFF0F0, 0xFFCE3333},
    {0xFFFFFAF5, 0xFFCF7E38},
};

QString qs(const std::wstring& text) {
    return QString::fromStdWString(text);
}

} // namespace

// Only the widgets are made here; pictures, list entries and colours follow in OnInitDialog. The
// font is set on the page, from which child widgets inherit it.
CTroubleshootSummary::CTroubleshootSummary(QWidget* host, CPXETroubleshootDlg* troubleshootPage)
    : CPxePage(SummaryPageResource(), host), troubleshootPage(troubleshootPage) {
    setFont(controls::DialogFont());
    createControls();
}

// The controls are children of the page, so Qt deletes them with it.
CTroubleshootSummary::~CTroubleshootSummary() = default;

// Runs once, from the constructor, and sets every control pointer, so the other methods use them
// without a null check.
void CTroubleshootSummary::createControls() {
    const auto& resource = SummaryPageResource();
    // The result of find is dereferenced at once, so each id passed here must have an entry in the
    // page's control table.
    auto place = [&](QWidget* widget, int id) { ui::placeControl(widget, *resource.find(id)); };

    homeButton = new CJpegButton(this);
    place(homeButton, IDC_SUM_HOME);
    homeText = new CTransparentStatic2(QString::fromLatin1(resource.find(IDC_SUM_HOME_TEXT)->text), this);
    place(homeText, IDC_SUM_HOME_TEXT);
    location = new CTransparentStatic2(QString::fromLatin1(resource.find(IDC_SUM_LOCATION)->text), this);
    place(location, IDC_SUM_LOCATION);
    leftPane = new CXPGroupBox(this);
    place(leftPane, IDC_SUM_LEFT_PANE);
    checks = new ListboxEx(this);
    place(checks, IDC_SUM_CHECKS);
    backButton = new CJpegButton(this);
    backButton->setText(QString::fromLatin1(resource.find(IDC_SUM_BACK)->text));
    place(backButton, IDC_SUM_BACK);
    rightPane = new CXPGroupBox(this);
    place(rightPane, IDC_SUM_RIGHT_PANE);
    header = new CJpegFrame(this);
    place(header, IDC_SUM_HEADER);
    details = new CGridListCtrlEx(this);
    place(details, IDC_SUM_DETAILS);

    // The panes lie beneath everything; the left one over the right one, which spans the page.
    leftPane->lower();
    // lower() puts a widget beneath all its siblings, so the last one lowered ends up at the
    // bottom. Swapping the two calls would let the right pane cover the left one.
    rightPane->lower();

    homeButton->setAccessibleName(QStringLiteral("Home"));
    homeButton->setAccessibleDescription(QStringLiteral("Back to the troubleshoot page"));
    backButton->setAccessibleDescription(QStringLiteral("Back to the troubleshoot page"));
    leftPane->setAccessibleName(QStringLiteral("Checks"));
    checks->setAccessibleName(QStringLiteral("Checks"));
    rightPane->setAccessibleName(QStringLiteral("Details"));
    details->setAccessibleName(QStringLiteral("Details"));
    header->setAccessibleDescription(QStringLiteral("Result of the check"));

    connect(homeButton, &QAbstractButton::clicked, this, [this] { goHome(); });
    connect(backButton, &QAbstractButton::clicked, this, [this] { goHome(); });
    connect(homeText, &CTransparentStatic2::clicked, this, [this] { goHome(); });
    // The user's choice, once the entry is selected (the current row changes before that).
    connect(checks, &ListboxEx::itemSelectionChanged, this, [this] { populateDetails(); });
}

void CTroubleshootSummary::OnInitDialog() {
    // The background picture is loaded by the page base.
    homeButton->LoadImages(QStringLiteral("Images\\home.png"), QStringLiteral("Images\\home.png"), QString());
    homeText->SetTextColour(kLinkBlue);
    // The order must match CheckEntry, because populateDetails compares the selected row with
    // those values: "Firewall" is added third, gets row 2 and so equals EntryFirewall.
    for (const char* entry : {"PXE Server", "Antivirus", "Firewall", "PXE Media"}) {
        checks->AddItem(QString::fromLatin1(entry));
    }
    backButton->LoadImages(QStringLiteral("Images\\back_btn.png"), QStringLiteral("Images\\back_btn.png"),
                           QStringLiteral("Back"));
    homeText->setCursor(Qt::PointingHandCursor);

    details->SetCellMargin(3.0);
    // This hint lasts until the first choice; populateDetails then sets its own text for an empty
    // grid.
    details->SetEmptyMarkupText(
        QStringLiteral("Click any of the Options on the Left Pane to \"View Details\""));
    CGridRowTraitXP rows;
    rows.SetAltRowColors(Qt::black, kPaleRowBlue);
    details->SetDefaultRowTrait(rows);

    leftPane->SetBorderColor(kPaneBorder);
    leftPane->SetBackgroundColor(QColor(244, 249, 255), QColor(224, 237, 248));
    rightPane->SetBorderColor(kPaneBorder);
    rightPane->SetBackgroundColor(Qt::white);

    // The result header: a rounded box in the colours of the chosen check's severity, shown
    // from the first choice on.
    header->SetPicture(QString(), QString());
    // Border width and corner radius come from StatusKind.h, so changing them there changes this
    // header as well.
    header->hadler.roundedBox = 1;
    header->hadler.borderWidth = kStatusBorderWidth;
    header->hadler.cornerRadius = kStatusCornerRadius;
    header->hide();
}

// Shared by the home button, the text beside it and the back button. The page does not switch
// itself; it posts a message and leaves that to the main window.
void CTroubleshootSummary::goHome() {
    PostMessage(MainWindow(), UWM_GO_HOME, 1, 0);
}

void CTroubleshootSummary::SelectCheck(int row) {
    // Selecting from code notifies nobody: the details are built here, once.
    checks->SetCurSel(row);
    // Has to follow SetCurSel, since populateDetails takes the check from the list's current
    // selection and not from a parameter.
    populateDetails();
}

// Severity 3, for instance, uses entry 2 of the table, with fill 0xFFFFFAF5. A severity outside 1
// to 3 keeps the colours of the previous header, and only the text changes.
void CTroubleshootSummary::showResultHeader(std::int32_t severity, const QString& text) {
    if (severity >= CheckSeverity::Success && severity <= CheckSeverity::Warning) {
        const HeaderColours& colours = kHeaderColours[severity - 1];
        header->hadler.fillColour = colours.fill;
        header->hadler.borderColour = colours.outline;
    }
    header->SetPicture(QString(), text, 0xFF000000);
    header->Invalidate();
}

// The columns are removed along with the rows because each check brings its own set. Without a
// troubleshoot page it stops after the clearing, and the header is not shown.
void CTroubleshootSummary::populateDetails() {
    ++populations;
    details->DeleteAllItems();
    details->DeleteAllColumns();
    if (troubleshootPage == nullptr) {
        return;
    }
    // A default only: each populate method that has no rows to add replaces it with the remarks of
    // its check.
    details->SetEmptyMarkupText(QStringLiteral("Everything's Alright!. No Issues to Show"));
    header->show();

    switch (checks->GetCurSel()) {
    case EntryPxeServer:
        populatePxeServer();
        break;
    case EntryAntivirus:
        populateAntivirus();
        break;
    case EntryFirewall:
        populateFirewall();
        break;
    case EntryPxeMedia:
        populatePxeMedia();
        break;
    // With no entry selected the grid stays empty, under the default text set above.
    default:
        break;
    }
    update();
}

namespace {

// The hidden label column, then the visible columns, centred, each `width` pixels wide.
void insertColumns(CGridListCtrlEx& grid, std::initializer_list<const char*> titles, int width) {
    grid.InsertHiddenLabelColumn();
    // Column 0 is the hidden label column, so the first title goes to column 1. RowAppender shifts
    // its texts by one in the same way.
    int column = 1;
    for (const char* title : titles) {
        grid.InsertColumnTrait(column++, QString::fromLatin1(title), Qt::AlignHCenter, width);
    }
}

// Adds rows at the end of a grid: a row's first text is its item text, its index the item
// data. A text that repeats the one above it in its column is shared with it, not converted
// again: a hundred thousand firewall rules have a handful of protocols, profiles and ports.
class RowAppender {
public:
    // Keeps a reference to the grid, which must outlive the appender. The columns must exist
    // before the first append.
    explicit RowAppender(CGridListCtrlEx& grid) : grid(grid) {}

    // Needs at least one text, since the first one becomes the item text.
    void append(std::initializer_list<std::wstring> texts) {
        if (above.size() < texts.size()) {
            above.resize(texts.size());
        }
        const int index = grid.GetItemCount();
        std::size_t column = 0;
        for (const std::wstring& text : texts) {
            auto& [wide, shown] = above[column++];
            // Converts only on a change. If two rows in succession have "UDP" as their protocol,
            // the second finds it in its column's slot and passes on the QString made for the
            // first.
            if (wide != text) {
                wide = text;
                shown = qs(text);
            }
        }
        // The data and the texts go to the row that InsertItem returns, not to the index that was
        // asked for.
        const int row = grid.InsertItem(index, above.front().second);
        grid.SetItemData(row, index);
        // Text i goes to column i + 1, so the six texts of a firewall rule fill columns 1 to 6.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            grid.SetItemText(row, static_cast<int>(i) + 1, above[i].second);
        }
    }

private:
    CGridListCtrlEx& grid;
    // One slot for each column, holding the last text as received and as converted. A new slot is
    // a pair of empty strings, so an empty first text already matches and needs no conversion.
    std::vector<std::pair<std::wstring, QString>> above;
};

} // namespace

// The header shows the result of the check in either case; without port owner details the remarks
// also fill the empty grid, and no columns are made.
void CTroubleshootSummary::populatePxeServer() {
    const TroubleshootState& state = troubleshootPage->State();
    showResultHeader(state.pxeServerResult.severity, qs(state.pxeServerResult.remarks));
    LogInfo(L"Populating PXE Server Details.");
    if (state.portOwnerDetails.empty()) {
        details->SetEmptyMarkupText(qs(state.pxeServerResult.remarks));
        return;
    }
    insertColumns(*details, {"Name", "Value"}, 300);
    RowAppender rows(*details);
    for (const DetailPair& pair : state.portOwnerDetails) {
        rows.append({pair.label, pair.value});
        LogInfo(L"%s %s", pair.label, pair.value);
    }
}

void CTroubleshootSummary::populateAntivirus() {
    const TroubleshootState& state = troubleshootPage->State();
    LogInfo(L"Populating Antivirus Details: Result: %s ", state.antivirusResult.remarks);
    if (state.antivirusProducts.empty()) {
        showResultHeader(state.antivirusResult.severity, qs(state.antivirusResult.remarks));
        details->SetEmptyMarkupText(qs(state.antivirusResult.remarks));
        return;
    }
    // A product in the list makes the header a warning, whatever severity the check itself
    // reported; the reported result is shown only when the list is empty.
    showResultHeader(CheckSeverity::Warning,
                     QStringLiteral("Antivirus are found on this Machine. Ensure that the PXE "
                                    "Service is not blocked by the Antivirus software."));
    insertColumns(*details, {"Antivirus Name", "GUID"}, 300);
    RowAppender rows(*details);
    for (const AntivirusProduct& product : state.antivirusProducts) {
        rows.append({product.displayName, product.instanceGuid});
        LogInfo(L"Antivirus Name: %s", product.displayName);
    }
}

void CTroubleshootSummary::populateFirewall() {
    const TroubleshootState& state = troubleshootPage->State();
    showResultHeader(state.firewallResult.severity, qs(state.firewallResult.remarks));
    LogInfo(L"Populating Firewall Details: Result: %s ", state.firewallResult.remarks);
    if (state.blockingRules.empty()) {
        details->SetEmptyMarkupText(qs(state.firewallResult.remarks));
        return;
    }
    // Replaces the header set above: one blocking rule is enough to show a failure, even if the
    // stored result has another severity.
    showResultHeader(
        CheckSeverity::Failure,
        QStringLiteral("The Following Below Firewall Rules might block the PXE Service, Allow access to "
                       "the UDP port \"69\" & \"4011\" for Incoming and Outgoing connections"));
    // The titles have to stay in the order in which the loop below passes the rule's fields, as
    // texts are matched to columns by position alone.
    insertColumns(*details, {"Name", "Protocol", "Profiles", "Local Ports", "Remote Ports", "Direction"},
                  200);
    RowAppender rows(*details);
    for (const FirewallRuleRow& rule : state.blockingRules) {
        rows.append(
            {rule.ruleName, rule.protocol, rule.profiles, rule.localPorts, rule.remotePorts, rule.direction});
    }
}

void CTroubleshootSummary::populatePxeMedia() {
    const TroubleshootState& state = troubleshootPage->State();
    showResultHeader(state.pxeMediaResult.severity, qs(state.pxeMediaResult.remarks));
    details->SetEmptyMarkupText(qs(state.pxeMediaResult.remarks));
    LogInfo(L"Populating Media Publication Details Result: %s ", state.pxeMediaResult.remarks);
    // Rows need both a successful result and a media name; otherwise the remarks set above stay as
    // the only content of the grid.
    if (state.pxeMediaResult.severity != CheckSeverity::Success || state.mediaName.empty()) {
        return;
    }
    insertColumns(*details, {"Name", "Value"}, 300);
    RowAppender rows(*details);
    rows.append({L"Media Name", state.mediaName});
    LogInfo(L"%s: %s", std::wstring(L"Media Name"), state.mediaName);
    // The office row is optional, so the grid has one or two rows.
    if (!state.officeKind.empty()) {
        rows.append({L"Remote Office", state.officeKind});
        LogInfo(L"%s: %s", std::wstring(L"Remote Office"), state.officeKind);
    }
}
