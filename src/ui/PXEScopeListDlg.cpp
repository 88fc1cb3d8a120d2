/*
 * Shows the DHCP session's scopes as grid rows and turns a click on a row into a server update.
 * The constructor builds the controls and OnInitDialog dresses them; neither fills in data.
 * ShowScopeSummary stores a pointer to the session's scope map, writes the labels and has
 * FillScopeList build the rows. A click arrives through event and the message map, passes the
 * filter for repeated notifications and ends in OnConfigureScope, which runs the pop-up, updates
 * the session and calls ShowScopeSummary again. The map must stay alive for as long as the page
 * points to it.
 */
#include "ui/PXEScopeListDlg.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "controls/AppMessages.h"
#include "controls/BWRA/BWRAUtils.h"
#include "controls/Fonts.h"
#include "controls/GridImageList.h"
#include "controls/GridListCtrlEx.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/TransparentStatic2.h"
#include "dhcp/DhcpSession.h"
#include "logging/LogWrapper.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/DhcpFailureText.h"
#include "ui/StatusKind.h"
#include "ui/UpdatePopUP.h"

using namespace winmsg;

namespace {

using ui::ControlKind;

// The status bar's text for an update whose outcome the refreshed rows alone would not tell
// (an answer of the server never came, or it runs the update unsaved); none otherwise.
const wchar_t* updateOutcomeText(dhcpsapi::ChangeOutcome outcome) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when ChangeOutcome grows. A value outside the list ends in the last text, like Unknown.
    switch (outcome) {
    case dhcpsapi::ChangeOutcome::Made:
    case dhcpsapi::ChangeOutcome::NotMade:
        // Null makes OnConfigureScope look at the result of the read instead.
        return nullptr;
    case dhcpsapi::ChangeOutcome::AppliedAndSaved:
        return L"The DHCP server did not answer, but asked again it runs the update and saved it.";
    case dhcpsapi::ChangeOutcome::AppliedNotSaved:
        return L"The DHCP server runs the update but has not confirmed saving it: a restart of the server "
               L"may drop it.";
    case dhcpsapi::ChangeOutcome::NotApplied:
        return L"The DHCP server did not answer; asked again, it does not run the update.";
    case dhcpsapi::ChangeOutcome::Unknown:
        break;
    }
    return L"The DHCP server did not answer and cannot be asked: whether it runs the update is not known.";
}

// Each row gives id, kind, left, top, width, height and text, the numbers in dialog units. The
// panel spans 23 to 23 + 55 = 78 from the top, so the labels at 29 to 48 lie on it and have to be
// created after it in createControls.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_SCOPE_GRID, ControlKind::ListView, 6, 108, 486, 207, ""},
    {IDC_SCOPE_PANEL, ControlKind::Frame, 6, 23, 486, 55, ""},
    {IDC_SCOPE_DHCP_PICTURE, ControlKind::Frame, 7, 22, 54, 32, ""},
    {IDC_SCOPE_SERVER, ControlKind::TextLeft, 72, 29, 108, 12, "DHCP Server"},
    {IDC_SCOPE_CHANGE, ControlKind::TextLeft, 184, 29, 39, 10, "Change"},
    {IDC_SCOPE_PXE, ControlKind::TextLeft, 233, 30, 133, 8, "TFTP Server"},
    {IDC_SCOPE_USER, ControlKind::TextLeft, 384, 30, 102, 30, "User"},
    {IDC_SCOPE_FULLY_TEXT, ControlKind::TextLeft, 72, 48, 60, 8, "Fully Configured"},
    {IDC_SCOPE_FULLY_COUNT, ControlKind::TextLeft, 132, 48, 14, 8, "FullyConfigured Count"},
    {IDC_SCOPE_PARTIALLY_TEXT, ControlKind::TextLeft, 174, 48, 66, 8, "Partially Configured"},
    {IDC_SCOPE_PARTIALLY_COUNT, ControlKind::TextLeft, 246, 48, 12, 8, "Partially Count"},
    {IDC_SCOPE_NOT_TEXT, ControlKind::TextLeft, 276, 48, 55, 8, "Not Configured"},
    {IDC_SCOPE_NOT_COUNT, ControlKind::TextLeft, 336, 48, 14, 8, "Not Configured Count"},
    {IDC_SCOPE_HOME_BUTTON, ControlKind::PushButton, 6, 2, 12, 14, "Button2"},
    {IDC_SCOPE_HOME, ControlKind::TextLeft, 25, 6, 23, 8, "Home"},
    {IDC_SCOPE_TRAIL, ControlKind::TextLeft, 48, 6, 102, 8, "> DHCP Server Scope List"},
    {IDC_SCOPE_PATH_HEADING, ControlKind::TextLeft, 12, 65, 102, 8, "Static"},
    {IDC_SCOPE_PATH_NOTE, ControlKind::TextLeft, 124, 64, 354, 8, "Static"},
};

const ui::DialogTemplate kScopeList{104, 501, 333, kControls};

// The event method looks messages up here. A new message needs a row in this table as well as its
// method, or it goes on to CPxePage unhandled.
const MessageMapEntry<CPXEScopeListDlg> kMessageMap[] = {
    {UWM_GRID_LINK_CLICKED, &CPXEScopeListDlg::OnGridLinkClicked},
    {UWM_GRID_CLICKED, &CPXEScopeListDlg::OnGridClicked},
};

constexpr std::uint32_t kBlack = 0xFF000000;
const QColor kLinkBlue(66, 141, 222);
const QColor kGreen(111, 189, 132);
const QColor kOrange(207, 126, 56);
const QColor kRed(206, 51, 51);
const QColor kPaleRowBlue(246, 250, 255);
const QColor kGridLink(22, 74, 170);
const QColor kGridLinkHot(0, 85, 255);
constexpr double kCellMargin = 2.1;
constexpr int kImageSize = 25;
const wchar_t* const kBootFileNote =
    L"Legacy: boot\\pxeboot.n12  |  UEFIx86: EFI\\Boot\\bootia32.efi  |  UEFIx64: EFI\\Boot\\bootx64.efi";

QString qs(const std::wstring& text) {
    return QString::fromStdWString(text);
}

void logText(const std::wstring& text) {
    LogInfo(L"%s", text);
}

} // namespace

// The controls exist once this returns, but the grid has no columns until OnInitDialog has run, so
// ShowScopeSummary has to come after that.
CPXEScopeListDlg::CPXEScopeListDlg(QWidget* host, CPxePage* troubleshootPage)
    : CPxePage(kScopeList, host), troubleshootPage(troubleshootPage) {
    setObjectName(QStringLiteral("page_104"));
    setFont(controls::DialogFont());
    createControls();
}

CPXEScopeListDlg::~CPXEScopeListDlg() = default;

void CPXEScopeListDlg::createControls() {
    // Every id passed to these two helpers needs a row in kControls, since the result of find is
    // used directly.
    auto place = [](QWidget* widget, int id) { ui::placeControl(widget, *kScopeList.find(id)); };
    auto label = [&](int id) {
        auto* made = new CTransparentStatic2(QString::fromLatin1(kScopeList.find(id)->text), this);
        place(made, id);
        return made;
    };
    // In template order; later controls lie above earlier ones.
    grid = new CGridListCtrlEx(this);
    place(grid, IDC_SCOPE_GRID);
    panel = new CJpegFrame(this);
    place(panel, IDC_SCOPE_PANEL);
    dhcpPicture = new CJpegFrame(this);
    place(dhcpPicture, IDC_SCOPE_DHCP_PICTURE);
    serverLabel = label(IDC_SCOPE_SERVER);
    changeLabel = label(IDC_SCOPE_CHANGE);
    pxeLabel = label(IDC_SCOPE_PXE);
    userLabel = label(IDC_SCOPE_USER);
    fullyText = label(IDC_SCOPE_FULLY_TEXT);
    fullyCount = label(IDC_SCOPE_FULLY_COUNT);
    partiallyText = label(IDC_SCOPE_PARTIALLY_TEXT);
    partiallyCount = label(IDC_SCOPE_PARTIALLY_COUNT);
    notText = label(IDC_SCOPE_NOT_TEXT);
    notCount = label(IDC_SCOPE_NOT_COUNT);
    homeButton = new CJpegButton(this);
    homeButton->setText(QString::fromLatin1(kScopeList.find(IDC_SCOPE_HOME_BUTTON)->text));
    place(homeButton, IDC_SCOPE_HOME_BUTTON);
    homeLabel = label(IDC_SCOPE_HOME);
    trailLabel = label(IDC_SCOPE_TRAIL);
    pathHeading = label(IDC_SCOPE_PATH_HEADING);
    pathNote = label(IDC_SCOPE_PATH_NOTE);

    // What screen readers call the controls that show no text of their own.
    grid->setAccessibleName(QStringLiteral("DHCP Server Scope List"));
    panel->setAccessibleName(QStringLiteral("DHCP server summary"));
    dhcpPicture->setAccessibleName(QStringLiteral("DHCP server"));
    homeButton->setAccessibleName(QStringLiteral("Home"));
    changeLabel->setAccessibleDescription(QStringLiteral("Change the DHCP server"));

    // The picture and the word Home post mode 1 and the Change link posts mode 2, so the main
    // window can tell the two requests apart by that number alone.
    connect(homeButton, &QAbstractButton::clicked, this, [this] { goHome(1); });
    connect(homeLabel, &CTransparentStatic2::clicked, this, [this] { goHome(1); });
    connect(changeLabel, &CTransparentStatic2::clicked, this, [this] { goHome(2); });
    // In a scrolling view the mouse presses go to the viewport and not to the grid itself, so the
    // filter has to sit there for eventFilter to see them.
    grid->viewport()->installEventFilter(this);
}

// Meant to run once for a page: a second run would insert the grid's columns again and connect the
// display change a second time.
void CPXEScopeListDlg::OnInitDialog() {
    // The background picture is loaded by the page itself.
    panel->SetPicture(QStringLiteral("Images\\BkContainer.png"), QString(), kBlack);
    dhcpPicture->SetPicture(QStringLiteral("Images\\dhcp.png"), QString(), kBlack);

    const QString lato = QString::fromLatin1(controls::kFaceLato);
    serverLabel->SetFontStyle(700, lato);
    changeLabel->SetFontStyle(700, lato);
    changeLabel->textColour = kLinkBlue;
    changeLabel->setCursor(Qt::PointingHandCursor);
    changeLabel->setText(QStringLiteral("(Change)"));
    pxeLabel->SetFontStyle(700, lato);
    userLabel->SetFontStyle(400, lato);
    fullyText->SetFontStyle(400, lato);
    fullyText->setText(QStringLiteral("Fully Configured: "));
    fullyCount->SetFontStyle(400, lato);
    fullyCount->textColour = kGreen;
    partiallyText->SetFontStyle(400, lato);
    partiallyText->setText(QStringLiteral("Partially Configured: "));
    partiallyCount->SetFontStyle(400, lato);
    partiallyCount->textColour = kOrange;
    notText->SetFontStyle(400, lato);
    notText->setText(QStringLiteral("Not Configured:  "));
    notCount->SetFontStyle(400, lato);
    notCount->textColour = kRed;
    homeLabel->textColour = kLinkBlue;
    homeLabel->setCursor(Qt::PointingHandCursor);
    pathHeading->SetFontStyle(600);
    pathHeading->setText(QStringLiteral("Boot Configuration Path"));
    pathNote->setText(qs(kBootFileNote));

    homeButton->LoadImages(QStringLiteral("Images\\home.png"), QStringLiteral("Images\\home.png"), QString());

    grid->SetOwner(this);
    grid->SetCellMargin(kCellMargin);
    CGridRowTraitXP rows;
    rows.SetAltRowColors(Qt::black, kPaleRowBlue);
    grid->SetDefaultRowTrait(rows);
    // The hidden column takes index 0, so the visible ones start at 1. FillScopeList uses the same
    // numbers when it sets texts and images.
    grid->InsertHiddenLabelColumn();
    CGridImageList images(kImageSize, kImageSize);
    // The position in this list is the image index, so the order must match ScopeListImage:
    // ScopeImageFully is 1 and ScopeImageServerLevel is 5. The first icon stands twice because
    // index 0, which has no name there, has to be filled too.
    for (const char* icon : {":/icons/icon-146.png", ":/icons/icon-146.png", ":/icons/icon-144.png",
                             ":/icons/icon-154.png", ":/icons/icon-148.png", ":/icons/icon-159.png"}) {
        images.Add(QString::fromLatin1(icon));
    }
    grid->SetImageList(images);
    const Qt::Alignment left = Qt::AlignLeft;
    grid->InsertColumnTrait(1, QStringLiteral("Scope "), left, 200);
    grid->InsertColumnTrait(2, QStringLiteral("Boot Configuration"), left, 250);
    grid->InsertColumnTrait(3, QStringLiteral("Central/Distribution Server's IP"), left, 330);
    grid->InsertColumnTrait(4, QStringLiteral("Status"), left, 180);
    grid->InsertColumnTrait(5, QStringLiteral("Action"), left, 180,
                            CGridColumnTrait::HyperLink(kGridLink, kGridLinkHot));

    // Scaling comes last, when the labels have their fonts and the grid its columns. The same call
    // is repeated on each display change.
    checkForScaling(this);
    bwra::ConnectDisplayChange(this, [this] { checkForScaling(this); });
}

bool CPXEScopeListDlg::PreTranslateMessage(QKeyEvent& /*key*/) {
    // Enter and Escape do nothing here: the page never closes by keyboard.
    return true;
}

bool CPXEScopeListDlg::event(QEvent* event) {
    if (dispatchMessage(this, event, kMessageMap)) {
        return true;
    }
    return CPxePage::event(event);
}

bool CPXEScopeListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Without this, a link click on row 2 whose second notification never arrived would
        // swallow the next ordinary click on row 2. The press itself is still passed on.
        linkClickPending = false;
    }
    return CPxePage::eventFilter(watched, event);
}

void CPXEScopeListDlg::goHome(WPARAM mode) {
    // Posting queues the request, so the click handler that called this has returned before the
    // main window acts on it.
    PostMessage(MainWindow(), UWM_GO_HOME, mode, 0);
}

void CPXEScopeListDlg::ShowScopeSummary(const DhcpSessionView& view) {
    // Only the pointer is kept. It is replaced before the rows are rebuilt, because FillScopeList
    // and OnConfigureScope read the scopes through it; a null pointer leaves the grid empty.
    shownScopes = view.scopes;
    LogInfo(L"DHCP Scope List Page: Summary Details:");

    const std::wstring user = win::Fmt(L"User: %s", view.userName);
    userLabel->setText(qs(user));
    logText(user);
    const std::wstring server = win::Fmt(L"DHCP IP Address: %s", view.dhcpServerIp);
    serverLabel->setText(qs(server));
    logText(server);
    // The heading ends in a blank and the format adds another, so two blanks stand before the
    // address. The troubleshoot page builds the same text.
    const std::wstring pxe = win::Fmt(L"%s %s", L"PXE Server IP address: ", view.pxeIp);
    pxeLabel->setText(qs(pxe));
    logText(pxe);

    const std::wstring notConfigured = win::Fmt(L"%d", view.counts.notConfigured);
    notCount->setText(qs(notConfigured));
    LogInfo(L"Not Configured Count: %s", notConfigured);
    const std::wstring fully = win::Fmt(L"%d", view.counts.fully);
    fullyCount->setText(qs(fully));
    LogInfo(L"Fully Configured Count: %s", fully);
    const std::wstring partially = win::Fmt(L"%d", view.counts.partially);
    partiallyCount->setText(qs(partially));
    LogInfo(L"Partially Configured Count: %s", partially);

    FillScopeList();
    update();
}

// Reads the scopes and the troubleshoot state afresh on each call, so it can also be called alone
// to bring the rows up to date.
void CPXEScopeListDlg::FillScopeList() {
    grid->DeleteAllItems();
    // Rows and keys are cleared together, even when no scopes follow, so that no row can refer to
    // a key of an earlier fill.
    rowScopes.clear();
    if (shownScopes == nullptr) {
        return;
    }
    // The QPointer turns null when the troubleshoot page is deleted. With no page or no state the
    // action reads Configure, just as it does for NoServer.
    const TroubleshootState* troubleshoot =
        troubleshootPage != nullptr ? troubleshootPage->GetTroubleshootState() : nullptr;
    const bool serverDetected = troubleshoot != nullptr && troubleshoot->serverKind != NoServer;
    const QString action = serverDetected ? QStringLiteral("Update") : QStringLiteral("Configure");

    rowScopes.reserve(shownScopes->size());
    int i = 0;
    for (const auto& [key, scope] : *shownScopes) {
        const int row = grid->InsertItem(i, qs(scope.scopeIp));
        // At this point i equals the number of keys stored so far, so the key pushed next lands at
        // that index: the third scope gets item data 2 and its key is rowScopes[2].
        grid->SetItemData(row, i);
        rowScopes.push_back(key);
        grid->SetItemText(row, 1, qs(scope.scopeIp));
        // A scope can be both incomplete and server level. The server-level image is set second,
        // so it is the one asked for last; swapping the two tests would turn that round.
        if (scope.state != ScopeFullyConfigured) {
            grid->SetCellImage(row, 1, ScopeImageIncomplete);
        }
        if (scope.isServerLevel == 1) {
            grid->SetCellImage(row, 1, ScopeImageServerLevel);
        }
        grid->SetItemText(row, 2, qs(scope.bootConfigurations));
        grid->SetItemText(row, 3, qs(scope.tftpServerNames));
        if (scope.state == ScopeNotConfigured) {
            grid->SetItemText(row, 4, QStringLiteral("Not Configured"));
            grid->SetCellImage(row, 4, ScopeImageNot);
        } else if (scope.state == ScopePartiallyConfigured) {
            grid->SetItemText(row, 4, QStringLiteral("Partially Configured"));
            grid->SetCellImage(row, 4, ScopeImagePartially);
        } else {
            grid->SetItemText(row, 4, QStringLiteral("Fully Configured"));
            grid->SetCellImage(row, 4, ScopeImageFully);
        }
        grid->SetItemText(row, 5, action);
        ++i;
    }
}

// For a link click on row 3 this opens the pop-up; the OnGridClicked that follows for row 3 finds
// the mark and returns without opening another.
CPXEScopeListDlg::LRESULT CPXEScopeListDlg::OnGridLinkClicked(WPARAM wParam, LPARAM lParam) {
    // The ordinary click notification of this click follows once this one has been handled.
    linkClickPending = true;
    linkClickRow = wParam;
    return OnConfigureScope(wParam, lParam);
}

CPXEScopeListDlg::LRESULT CPXEScopeListDlg::OnGridClicked(WPARAM wParam, LPARAM lParam) {
    // Flag and row must both match. A click on another row opens its own pop-up, and the old mark
    // is dropped below so that it cannot swallow a later click.
    if (linkClickPending && linkClickRow == wParam) {
        linkClickPending = false;
        return 0;
    }
    linkClickPending = false;
    return OnConfigureScope(wParam, lParam);
}

// Finds the row's scope, fills and runs the pop-up, updates the session, redraws the page and then
// reports, in that order. It returns 0 in every case, so the caller cannot tell whether anything
// was changed.
CPXEScopeListDlg::LRESULT CPXEScopeListDlg::OnConfigureScope(WPARAM wParam, LPARAM /*lParam*/) {
    DhcpSession* session = Session();
    if (shownScopes == nullptr || session == nullptr) {
        return 0;
    }
    CUpdatePopUP popUp(this);
    LogInfo(L"Configuring/Updating Scope.");
    const DhcpSessionView view = session->View();
    popUp.singleBootOnly = view.policiesUnavailable ? 1 : 0;

    // A click below the last row comes as row -1, which is no row either.
    if (wParam >= shownScopes->size() || wParam >= static_cast<WPARAM>(grid->GetItemCount())) {
        return 0;
    }
    // The row's item data names its scope.
    const auto index = static_cast<std::size_t>(grid->GetItemData(static_cast<int>(wParam)));
    // A negative item number becomes a very large index in the conversion, so this one test covers
    // both ends. The key is then empty and the lookup below decides what happens.
    const std::wstring key = index < rowScopes.size() ? rowScopes[index] : std::wstring();
    LogInfo(L"Selected DHCP IP: %s", key);
    // A row whose scope the session no longer holds updates nothing: no scope is made up for it.
    const auto found = shownScopes->find(key);
    if (found == shownScopes->end()) {
        LogError(L"Selected DHCP IP: %s is not in the scope list; nothing is updated.", key);
        return 0;
    }
    // A copy: the scopes are read again by the update below.
    const ScopeConfiguration scope = found->second;

    popUp.scopeIp = scope.scopeIp;
    popUp.pxeServerIp = view.pxeIp;
    popUp.legacyBootFile = scope.legacyBootFile;
    popUp.uefiX86BootFile = scope.uefiX86BootFile;
    popUp.uefiX64BootFile = scope.uefiX64BootFile;
    popUp.legacyTftpServer = scope.legacyTftpServer;
    popUp.uefiX86TftpServer = scope.uefiX86TftpServer;
    popUp.uefiX64TftpServer = scope.uefiX64TftpServer;
    // These three fields carry the scope's present architectures into the pop-up and, after
    // DoModal, the user's choice back out.
    popUp.legacySelected = scope.legacyConfigured;
    popUp.uefiX86Selected = scope.uefiX86Configured;
    popUp.uefiX64Selected = scope.uefiX64Configured;

    if (popUpObserver) {
        popUp.SetShownObserver(popUpObserver);
    }
    popUp.DoModal();
    // Without a confirmed pop-up neither the session nor the page is touched.
    if (popUp.proceed == 0) {
        return 0;
    }

    // The chosen architectures are one change of the server, read again after it. The
    // architectures' results are not shown: the refreshed rows show what the server holds.
    ScopeUpdateChoice choice;
    choice.scopeIp = scope.scopeIp;
    choice.legacy = popUp.legacySelected != 0;
    choice.uefiX86 = popUp.uefiX86Selected != 0;
    choice.uefiX64 = popUp.uefiX64Selected != 0;
    choice.pxeIp = popUp.enteredPxeIp;
    const ScopeUpdateResult result = session->UpdateScope(choice);
    // The view taken before the pop-up is out of date by now, so a new one is fetched. This call
    // also renews the pointer to the scope map.
    ShowScopeSummary(session->View());
    // When an answer of the server never came, what it was found to run after it is said; when
    // the server could not be read again, the empty list is not its answer; otherwise the
    // refreshed rows speak for the update.
    std::wstring said;
    // The outcome goes before a failed read: AppliedNotSaved together with a nonzero readResult
    // shows the outcome text alone. With Made and a readResult of 0 the text stays empty and no
    // status message is sent.
    if (const wchar_t* outcome = updateOutcomeText(result.outcome)) {
        said = outcome;
    } else if (result.readResult != 0) {
        said = ReadFailureText(result.readResult);
    }
    if (!said.empty()) {
        LogError(L"%s", said);
        // The message carries a pointer into said, which ends with this function. It is therefore
        // sent and not posted, so that it has been handled before the text goes.
        SendMessage(MainWindow(), UWM_STATUS_MESSAGE, static_cast<WPARAM>(StatusError),
                    reinterpret_cast<LPARAM>(said.c_str()));
    }

    session->SetPxeIpAddress(popUp.pxeServerIp);
    return 0;
}
