/*
 * Runs the PXE server checks on this machine and takes the login for a DHCP server. OnInitDialog
 * detects the server product first, and that result decides whether the check controls or an alert
 * are shown. The Start button fills the result rows of the page's state and copies them into the
 * grid. Logging in and changing pages are requests to the main window; its UWM_DHCP_SUMMARY
 * message makes the page swap the login form for the session's figures. The controls below the
 * grid move by relative steps, so their shifts have to stay in balance.
 */
#include "ui/PXETroubleshootDlg.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <arpa/inet.h>
#include <string>

#include "controls/AppMessages.h"
#include "controls/BWRA/BWRAUtils.h"
#include "controls/Fonts.h"
#include "controls/GridListCtrlEx.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/PictureEx.h"
#include "controls/Pictures.h"
#include "controls/TransparentStatic2.h"
#include "dhcp/DhcpSession.h"
#include "logging/LogWrapper.h"
#include "troubleshoot/LocalAdapters.h"
#include "troubleshoot/OfficeDetection.h"
#include "troubleshoot/ServerDetection.h"
#include "troubleshoot/StatusMessageSink.h"
#include "troubleshoot/TroubleshootRun.h"
#include "ui/CueBanner.h"
#include "ui/PasswordMaskStyle.h"
#include "ui/ServerComboBox.h"
#include "ui/StatusKind.h"

using namespace winmsg;

namespace {

constexpr std::uint32_t kBlack = 0xFF000000;
const QColor kLinkBlue(66, 141, 222);
const QColor kGreen(111, 189, 132);
const QColor kOrange(207, 126, 56);
const QColor kRed(206, 51, 51);
const QColor kPaleRowBlue(246, 250, 255);

const char* const kSectionPicture = "Images\\BKPicPxe.png";
const char* const kLoginPicture = "Images\\login_btn.png";

// The longest dotted IPv4 address, "255.255.255.255".
constexpr int kLongestIpv4Text = 15;

// The controls below the results grid, moved together by ShiftLowerControls.
constexpr int kLowerBlock[] = {
    IDC_TS_NOTE,           IDC_TS_SERVER_LABEL,   IDC_TS_SERVER,          IDC_TS_USER_LABEL,
    IDC_TS_USER,           IDC_TS_PASSWORD_LABEL, IDC_TS_PASSWORD,        IDC_TS_LOGIN,
    IDC_TS_LOGIN_PICTURE,  IDC_TS_DHCP_GROUP,     IDC_TS_SUMMARY_BACK,    IDC_TS_SUMMARY_PICTURE,
    IDC_TS_SUMMARY_SERVER, IDC_TS_CHANGE,         IDC_TS_SUMMARY_PXE,     IDC_TS_SUMMARY_USER,
    IDC_TS_FULLY_LABEL,    IDC_TS_FULLY_COUNT,    IDC_TS_PARTIALLY_LABEL, IDC_TS_PARTIALLY_COUNT,
    IDC_TS_NOT_LABEL,      IDC_TS_NOT_COUNT,      IDC_TS_VIEW_SCOPES,     IDC_TS_ALERT,
    IDC_TS_ALERT_ICON,     IDC_TS_DHCP_HEADER,    IDC_TS_DHCP_TITLE,      IDC_TS_SHOW_PASSWORD,
    IDC_TS_LOADER};

// The DHCP section's two states.
constexpr std::initializer_list<int> kLoginForm = {
    IDC_TS_NOTE,           IDC_TS_SERVER_LABEL, IDC_TS_SERVER, IDC_TS_USER_LABEL,    IDC_TS_USER,
    IDC_TS_PASSWORD_LABEL, IDC_TS_PASSWORD,     IDC_TS_LOGIN,  IDC_TS_LOGIN_PICTURE, IDC_TS_SHOW_PASSWORD};
// The loader, the group box and the section's header and title are in neither list, so a swap of
// the two states leaves them alone. A control added to one state belongs in its list and in
// kLowerBlock, or it will not swap or move with the rest.
constexpr std::initializer_list<int> kDhcpSummary = {
    IDC_TS_SUMMARY_BACK,    IDC_TS_SUMMARY_PICTURE, IDC_TS_SUMMARY_SERVER, IDC_TS_CHANGE,
    IDC_TS_SUMMARY_PXE,     IDC_TS_SUMMARY_USER,    IDC_TS_FULLY_LABEL,    IDC_TS_FULLY_COUNT,
    IDC_TS_PARTIALLY_LABEL, IDC_TS_PARTIALLY_COUNT, IDC_TS_NOT_LABEL,      IDC_TS_NOT_COUNT,
    IDC_TS_VIEW_SCOPES};

// The event method looks messages up here; one without a row goes on to CPxePage.
const MessageMapEntry<CPXETroubleshootDlg> kMessageMap[] = {
    {UWM_DHCP_SUMMARY, &CPXETroubleshootDlg::OnDhcpSummary},
    {UWM_GRID_CLICKED, &CPXETroubleshootDlg::OnGridClicked},
};

// Server detection's status messages go to the main window's status bar.
class MainWindowStatus : public StatusMessageSink {
public:
    // Holds a bare pointer, so it must not outlive the main window. OnInitDialog keeps one on the
    // stack just for the detection.
    explicit MainWindowStatus(QObject* mainWindow) : mainWindow(mainWindow) {}
    void sendStatusMessage(std::int32_t kind, const std::wstring& text) override {
        // The pointer is good while the caller's text lives, so the message is sent, which means
        // handled before this returns, and not queued.
        SendMessage(mainWindow, UWM_STATUS_MESSAGE, static_cast<WPARAM>(kind),
                    reinterpret_cast<LPARAM>(text.c_str()));
    }

private:
    QObject* mainWindow;
};

// A dotted-quad IPv4 address and nothing else. A text longer than any such address is refused
// before it is converted.
bool isDottedIpv4(const QString& text) {
    if (text.size() > kLongestIpv4Text) {
        return false;
    }
    const QByteArray narrow = text.toUtf8();
    in_addr address{};
    // inet_pton returns 1 for a valid address and 0 for other text. It wants four decimal parts,
    // so a short form such as 10.1 is refused, and so is an address with a blank in front.
    return inet_pton(AF_INET, narrow.constData(), &address) == 1;
}

QString windowsPath(const char* path) {
    return QString::fromLatin1(path);
}

} // namespace

// Detection and pictures wait for OnInitDialog, because status messages need the main window,
// which is set after construction.
CPXETroubleshootDlg::CPXETroubleshootDlg(QWidget* host) : CPxePage(TroubleshootPageResource(), host) {
    setFont(controls::DialogFont());
    createControls();
}

CPXETroubleshootDlg::~CPXETroubleshootDlg() = default;

// In Qt the order of creation is also the Tab order: server box, user name, password, show
// password, login. Moving a line here changes how the keyboard walks through the form.
void CPXETroubleshootDlg::createControls() {
    const auto& resource = TroubleshootPageResource();
    // Every id given to these helpers must be in the page's resource, since the result of find is
    // used directly.
    auto place = [&](QWidget* widget, int id) { ui::placeControl(widget, *resource.find(id)); };
    auto label = [&](int id) {
        auto* text = new CTransparentStatic2(QString::fromLatin1(resource.find(id)->text), this);
        place(text, id);
        return text;
    };
    auto frame = [&](int id) {
        auto* picture = new CJpegFrame(this);
        place(picture, id);
        return picture;
    };
    auto button = [&](int id) {
        auto* push = new CJpegButton(this);
        push->setText(QString::fromLatin1(resource.find(id)->text));
        place(push, id);
        return push;
    };

    // In template order; later controls lie above earlier ones.
    pxeHeader = frame(IDC_TS_PXE_HEADER);
    computer = frame(IDC_TS_COMPUTER);
    pxeTitle = label(IDC_TS_PXE_TITLE);
    addresses = label(IDC_TS_ADDRESSES);
    viewDetails = label(IDC_TS_VIEW_DETAILS);
    startButton = button(IDC_TS_START);
    results = new CGridListCtrlEx(this);
    place(results, IDC_TS_RESULTS);
    alertStrip = frame(IDC_TS_ALERT);
    alertIcon = frame(IDC_TS_ALERT_ICON);
    dhcpGroup = new QGroupBox(this);
    place(dhcpGroup, IDC_TS_DHCP_GROUP);
    dhcpHeader = frame(IDC_TS_DHCP_HEADER);
    dhcpTitle = label(IDC_TS_DHCP_TITLE);
    summaryBack = frame(IDC_TS_SUMMARY_BACK);
    summaryPicture = frame(IDC_TS_SUMMARY_PICTURE);
    summaryServer = label(IDC_TS_SUMMARY_SERVER);
    changeLink = label(IDC_TS_CHANGE);
    summaryPxe = label(IDC_TS_SUMMARY_PXE);
    viewScopes = label(IDC_TS_VIEW_SCOPES);
    summaryUser = label(IDC_TS_SUMMARY_USER);
    fullyLabel = label(IDC_TS_FULLY_LABEL);
    fullyCount = label(IDC_TS_FULLY_COUNT);
    partiallyLabel = label(IDC_TS_PARTIALLY_LABEL);
    partiallyCount = label(IDC_TS_PARTIALLY_COUNT);
    notLabel = label(IDC_TS_NOT_LABEL);
    notCount = label(IDC_TS_NOT_COUNT);
    loginPicture = frame(IDC_TS_LOGIN_PICTURE);
    serverLabel = label(IDC_TS_SERVER_LABEL);
    serverBox = new CServerComboBox(this);
    place(serverBox, IDC_TS_SERVER);
    userLabel = label(IDC_TS_USER_LABEL);
    userEdit = new QLineEdit(this);
    place(userEdit, IDC_TS_USER);
    passwordLabel = label(IDC_TS_PASSWORD_LABEL);
    passwordEdit = new QLineEdit(this);
    place(passwordEdit, IDC_TS_PASSWORD);
    passwordButton = button(IDC_TS_SHOW_PASSWORD);
    loginButton = button(IDC_TS_LOGIN);
    loader = new CPictureEx(this);
    place(loader, IDC_TS_LOADER);
    note = label(IDC_TS_NOTE);
    note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // The template's height of a drop-down box includes its list; the box itself is as high as
    // a one-line field.
    const ui::ControlTemplate& box = *resource.find(IDC_TS_SERVER);
    serverBox->setGeometry(ui::dialogUnitsToPixels(box.x, box.y, box.cx, 13));

    // A combo box that is not editable has no line edit, so the server box must be editable from
    // its constructor on.
    for (QLineEdit* edit : {serverBox->lineEdit(), userEdit, passwordEdit}) {
        edit->setMaxLength(kMaxFieldLength);
    }
    passwordEdit->setEchoMode(QLineEdit::Password);
    // QWidget::setStyle does not take ownership, so the style is made a child of the field and is
    // deleted with it.
    auto* maskStyle = new ui::PasswordMaskStyle;
    maskStyle->setParent(passwordEdit);
    passwordEdit->setStyle(maskStyle);
    // Enter must reach the page, not press a button of its own.
    for (CJpegButton* push : {startButton, passwordButton, loginButton}) {
        // With TabFocus a mouse click leaves the focus in the field being filled in, while the Tab
        // key still reaches the button.
        push->setFocusPolicy(Qt::TabFocus);
    }

    // What a screen reader reads where the page shows only a picture or a field without its
    // own text.
    pxeHeader->setAccessibleName(QStringLiteral("PXE Server section"));
    computer->setAccessibleName(QStringLiteral("This computer"));
    alertIcon->setAccessibleName(QStringLiteral("Warning"));
    dhcpGroup->setAccessibleName(QStringLiteral("DHCP Server"));
    dhcpHeader->setAccessibleName(QStringLiteral("DHCP Server section"));
    summaryBack->setAccessibleName(QStringLiteral("DHCP summary"));
    summaryPicture->setAccessibleName(QStringLiteral("DHCP Server"));
    loginPicture->setAccessibleName(QStringLiteral("DHCP Server"));
    loader->setAccessibleName(QStringLiteral("Connecting"));
    results->setAccessibleName(QStringLiteral("Troubleshooting results"));
    serverBox->setAccessibleName(QStringLiteral("DHCP Servers"));
    userEdit->setAccessibleName(QStringLiteral("User Name"));
    passwordEdit->setAccessibleName(QStringLiteral("Password"));
    passwordButton->setAccessibleName(QStringLiteral("Show password"));
    // Both buttons may read "Troubleshoot": their descriptions tell them apart.
    startButton->setAccessibleDescription(QStringLiteral("Runs the PXE server checks"));
    loginButton->setAccessibleDescription(QStringLiteral("Connects to the DHCP server"));

    connect(startButton, &QAbstractButton::clicked, this, [this] { OnStartTroubleshooting(); });
    // Sends the same request as the Enter key in PreTranslateMessage. The page makes no connection
    // itself.
    connect(loginButton, &QAbstractButton::clicked, this,
            [this] { SendMessage(MainWindow(), UWM_CONNECT_DHCP, 0, 0); });
    connect(passwordButton, &QAbstractButton::clicked, this, [this] { TogglePassword(); });
    connect(changeLink, &CTransparentStatic2::clicked, this, [this] { ShowLoginForm(); });
    connect(viewScopes, &CTransparentStatic2::clicked, this,
            [this] { PostMessage(MainWindow(), UWM_SHOW_SCOPE_LIST, 0, 0); });
    // The 0 is also what a click on the first result row passes on in OnGridClicked.
    connect(viewDetails, &CTransparentStatic2::clicked, this,
            [this] { PostMessage(MainWindow(), UWM_SHOW_SUMMARY, 0, 0); });
    connect(serverBox, &CServerComboBox::killFocus, this, [this] { checkServerAddress(); });
}

// Searches direct children only, so widgets nested inside another control, such as the server
// box's line edit, are not looked at. The callers test the result for null and skip an id without
// a widget.
QWidget* CPXETroubleshootDlg::control(int id) const {
    return ui::findControl(this, id, Qt::FindDirectChildrenOnly);
}

void CPXETroubleshootDlg::showControls(std::initializer_list<int> ids, bool visible) {
    for (int id : ids) {
        if (QWidget* widget = control(id)) {
            widget->setVisible(visible);
        }
    }
}

// Sets up what does not depend on the detected product. It has to run before OnInitDialog chooses
// the layout, because it hides the alert strip and its icon, which that choice may show again.
void CPXETroubleshootDlg::SetUpControls() {
    // The page's background picture is loaded by the page base.
    dhcpHeader->SetPicture(windowsPath(kSectionPicture), QString(), kBlack);

    dhcpTitle->SetFontStyle(600);
    note->SetFontStyle(600);
    note->setText(
        QStringLiteral("Note: DHCP Troubleshooting Applicable only for Windows 8 and above and Windows "
                       "Server 2012 and above."));

    pxeHeader->SetPicture(windowsPath(kSectionPicture), QString());
    pxeTitle->SetFontStyle(700, QString::fromLatin1(controls::kFaceLato));
    pxeTitle->setText(QStringLiteral("Troubleshoot PXE Server"));

    loginPicture->SetPicture(QStringLiteral("Images\\DHCPMainServer.png"), QString());
    computer->SetPicture(QStringLiteral("Images\\computer.png"), QString());

    startButton->SetWhiteText();
    startButton->LoadImages(QStringLiteral("Images\\troubleshoot_retry.png"),
                            QStringLiteral("Images\\troubleshoot.png"), QStringLiteral("Troubleshoot"));

    loginButton->SetWhiteText();

    summaryBack->SetPicture(windowsPath(kSectionPicture), QString());
    summaryPicture->SetPicture(QStringLiteral("Images\\dhcp.png"), QString());

    const QString lato = QString::fromLatin1(controls::kFaceLato);
    summaryServer->SetFontStyle(700, lato);
    changeLink->SetFontStyle(700, lato);
    summaryPxe->SetFontStyle(700, lato);
    changeLink->SetTextColour(kLinkBlue);
    changeLink->setText(QStringLiteral("(Change)"));
    changeLink->setCursor(Qt::PointingHandCursor);
    summaryUser->SetFontStyle(400, lato);
    summaryUser->setText(QStringLiteral("User: "));
    fullyLabel->setText(QStringLiteral("Fully Configured: "));
    fullyCount->SetFontStyle(400);
    fullyCount->SetTextColour(kGreen);
    partiallyLabel->setText(QStringLiteral("Partially Configured: "));
    partiallyCount->SetFontStyle(400);
    partiallyCount->SetTextColour(kOrange);
    notLabel->setText(QStringLiteral("Not Configured:  "));
    notCount->SetFontStyle(400);
    notCount->SetTextColour(kRed);
    viewScopes->setCursor(Qt::PointingHandCursor);
    viewDetails->setCursor(Qt::PointingHandCursor);
    viewDetails->hide();

    // The alert strip: a rounded box whose text starts right of the alert icon.
    alertStrip->SetPicture(QString(),
                           QStringLiteral("PXE troubleshooting can't be performed as Central "
                                          "Server/Distribution Server is not detected in this machine"));
    // The strip's drawing settings are written straight into its fields, so Invalidate has to
    // follow to have it drawn with them.
    CJpegHadler& strip = alertStrip->hadler;
    strip.logFont.weight = 400;
    strip.roundedBox = 1;
    strip.fillColour = 0xFFFFFAF5;
    strip.borderColour = 0xFFCF7E38;
    strip.borderWidth = kStatusBorderWidth;
    strip.cornerRadius = kStatusCornerRadius;
    const int iconWidth = alertIcon->width();
    // The text starts a quarter of the icon's width to the right of the icon: an icon 20 wide
    // gives 20 + 5 = 25.
    strip.textInset = iconWidth + iconWidth / 4;
    alertStrip->Invalidate();

    alertIcon->SetPicture(QStringLiteral("Images\\alert_orange.png"), QString());
    alertStrip->hide();
    alertIcon->hide();

    ui::SetCueBanner(userEdit, QStringLiteral("Eg: quillon/john1200"));
    ui::SetCueBanner(passwordEdit, QStringLiteral("Enter a valid password"));
    ui::SetCueBanner(serverBox->lineEdit(), QStringLiteral("Enter DHCP Server's IP Address"));
    results->hide();

    // These paths are kept as members because TogglePassword switches between them later on.
    showPicture = QStringLiteral("Images\\%1").arg(QStringLiteral("show_password.png"));
    hidePicture = QStringLiteral("Images\\%1").arg(QStringLiteral("hide_password.png"));
    blankPicture = windowsPath(controls::kBackgroundPicture);

    loader->Load(QStringLiteral("Images\\loader.gif"));
    loader->SetBkColor(QColor(0xFF, 0xFF, 0xFF));
    loader->hide();

    // The field starts in Password mode, set in createControls, so the button starts with the
    // picture for showing the text.
    passwordButton->LoadImages(showPicture, showPicture, QString());

    // Puts the DHCP section into its first state. Without this call the summary controls would
    // appear together with the login form.
    ShowLoginForm();
}

// Called in the branch with a detected product. Without one the grid stays hidden and gets no
// columns.
void CPXETroubleshootDlg::setUpResultsGrid() {
    CGridImageList images(25, 25);
    // refreshResultsList uses a severity's value as the image index, so the order here must follow
    // CheckSeverity. The first icon stands twice, which gives index 0 and 1 the same picture.
    for (const char* icon : {":/icons/icon-146.png", ":/icons/icon-146.png", ":/icons/icon-144.png",
                             ":/icons/icon-154.png", ":/icons/icon-145.png", ":/icons/icon-147.png"}) {
        images.Add(QString::fromLatin1(icon));
    }
    results->SetImageList(images);
    results->SetCellMargin(1.8);
    CGridRowTraitXP rows;
    rows.SetAltRowColors(Qt::black, kPaleRowBlue);
    results->SetDefaultRowTrait(rows);
    // The hidden column takes index 0; the visible columns count from 1, here and in
    // refreshResultsList.
    results->InsertHiddenLabelColumn();
    results->InsertColumnTrait(1, QStringLiteral("Name"), Qt::AlignLeft, 200);
    results->InsertColumnTrait(2, QStringLiteral("Status"), Qt::AlignLeft, 300);
    results->InsertColumnTrait(3, QStringLiteral("Remarks"), Qt::AlignLeft, 400);
    results->DeleteAllItems();
    results->SetEmptyMarkupText(QStringLiteral("Click \"Start Troubleshoot\" to Troubleshoot."));
    results->SetOwner(this);
}

void CPXETroubleshootDlg::OnInitDialog() {
    SetUpControls();
    results->SetOwner(this);

    MainWindowStatus status(MainWindow());
    // Detection comes before all else that reads the state, since serverKind selects the captions,
    // the visible controls and the shift below.
    detectServerProducts(state, &status);

    layoutShift = 0;
    const QString loginCaption =
        state.serverKind == NoServer ? QStringLiteral("Configure") : QStringLiteral("Troubleshoot");
    if (state.serverKind == NoServer) {
        dhcpTitle->setText(QStringLiteral("Configure DHCP Server"));
        loginButton->LoadImages(windowsPath(kLoginPicture), windowsPath(kLoginPicture), loginCaption);
        // The hidden grid still has its size from the template, and the lower controls move up by
        // that height to close the gap. The Start button is hidden in this branch, so no click on
        // it moves them down again.
        layoutShift = results->contentsRect().height();
        showControls({IDC_TS_PXE_HEADER, IDC_TS_COMPUTER, IDC_TS_PXE_TITLE, IDC_TS_ADDRESSES,
                      IDC_TS_VIEW_DETAILS, IDC_TS_START, IDC_TS_RESULTS},
                     false);
        alertStrip->show();
        alertIcon->show();
    } else {
        dhcpTitle->setText(QStringLiteral("Troubleshoot DHCP Server"));
        loginButton->LoadImages(windowsPath(kLoginPicture), windowsPath(kLoginPicture), loginCaption);
        setUpResultsGrid();
        // With a grid 200 high and a header 40 high the shift is 200 + 10 = 210. The block goes up
        // by 210 now and comes down by 210 when the first run shows the grid.
        layoutShift = results->contentsRect().height() + pxeHeader->contentsRect().height() / 4;
    }
    ShiftLowerControls(layoutShift);

    // Fills state.localAdapters, which fillServerCandidates goes through, so the two calls cannot
    // change places.
    listLocalAdapters(state);
    fillServerCandidates();
    sendOfficeText();

    // A change of the screen rescales the page, as a display change does.
    bwra::ConnectDisplayChange(this, [this] { checkForScaling(this); });
}

// Builds two things in one pass over the adapters: the suggestions in the server box and the line
// with this machine's addresses.
void CPXETroubleshootDlg::fillServerCandidates() {
    std::wstring text = L"PXE Server IP address: ";
    for (const auto& [key, adapter] : state.localAdapters) {
        // An adapter with a static address offers that address; one that got its address by DHCP
        // offers the server it came from. Two adapters served by the same server hand in the same
        // text twice.
        serverBox->AddString(
            QString::fromStdWString(adapter.isStatic != 0 ? adapter.address : adapter.dhcpServer));
        text += adapter.address + L", ";
    }
    // Without this test an empty list would lose the colon of the heading, because the heading
    // also ends in a mark and a blank.
    if (!state.localAdapters.empty()) {
        // The comma of the last separator goes; the text ends in the last address and a blank.
        text.erase(text.size() - 2, 1);
    }
    addresses->setText(QString::fromStdWString(text));
    // QComboBox selects the first item added to an empty box. Both calls undo that, so that the
    // field starts empty and shows its hint instead of a suggested server.
    serverBox->setCurrentIndex(-1);
    serverBox->setEditText(QString());
}

void CPXETroubleshootDlg::sendOfficeText() {
    const std::wstring text = officeText(state);
    LogInfo(L"%s", text);
    // The text is local, so the message has to be handled before this function returns; that is
    // why it is sent and not posted.
    SendMessage(MainWindow(), UWM_SET_OFFICE_TEXT, reinterpret_cast<WPARAM>(text.c_str()), 0);
}

// A positive offset moves the block up and a negative one down; dy comes out as -offset in both
// branches, so 210 gives -210 and -210 gives 210. The moves start from where the controls are now,
// so repeated calls add up.
void CPXETroubleshootDlg::ShiftLowerControls(int offset) {
    // Moving up, the block goes exactly as far as the offset, so that the first run's move down
    // by the same offset brings it back to where the template puts it.
    const int distance = offset <= 0 ? -offset : offset;
    const int dy = offset <= 0 ? distance : -distance;
    for (int id : kLowerBlock) {
        if (QWidget* widget = control(id)) {
            widget->move(widget->x(), widget->y() + dy);
        }
    }
    update();
}

void CPXETroubleshootDlg::OnStartTroubleshooting() {
    // The room for the grid is opened once. Without the flag each further run would push the lower
    // controls down by another layoutShift.
    if (firstRunPending != 0) {
        results->show();
        ShiftLowerControls(-layoutShift);
        firstRunPending = 0;
    }
    // Writes the outcome into state.resultRows, so it must have returned before refreshResultsList
    // copies the rows.
    runTroubleshooting(state);
    refreshResultsList();
    viewDetails->show();
    update();
}

// Empties the grid first, so a repeated run replaces the earlier results instead of adding to
// them.
void CPXETroubleshootDlg::refreshResultsList() {
    results->DeleteAllItems();
    int row = -1;
    for (std::size_t i = 0; i < state.resultRows.size(); ++i) {
        const ResultRow& result = state.resultRows[i];
        // As row starts at -1, the first result goes in at 0 and each later one below the row
        // before. The name given here fills the hidden label column, which is why it is set once
        // more for column 1.
        row = results->InsertItem(row + 1, QString::fromStdWString(result.name));
        // The item data is the result's index in state.resultRows, so a row can be traced back to
        // its result.
        results->SetItemData(row, static_cast<std::intptr_t>(i));
        results->SetItemText(row, 1, QString::fromStdWString(result.name));
        results->SetItemText(row, 2, QString::fromStdWString(result.status));
        results->SetItemText(row, 3, QString::fromStdWString(result.remarks));
        // The grid has no column for the action text.
        if (result.severity != CheckSeverity::None) {
            // The severity itself is the index into the images added by setUpResultsGrid. A result
            // with severity None gets no picture.
            results->SetCellImage(row, 2, result.severity);
        }
    }
}

// Used at setup and by the Change link. The server and user name stay as they were, while the
// password is cleared and has to be typed again.
void CPXETroubleshootDlg::ShowLoginForm() {
    showControls(kDhcpSummary, false);
    showControls({IDC_TS_NOTE, IDC_TS_SERVER_LABEL, IDC_TS_SERVER, IDC_TS_USER_LABEL, IDC_TS_USER,
                  IDC_TS_PASSWORD_LABEL, IDC_TS_PASSWORD},
                 true);
    passwordEdit->clear();
    showControls({IDC_TS_LOGIN, IDC_TS_LOGIN_PICTURE, IDC_TS_SHOW_PASSWORD}, true);
}

// Writes the figures of the view it is given and does not follow the session afterwards; newer
// figures need another call.
void CPXETroubleshootDlg::ShowDhcpSummary(const DhcpSessionView& view) {
    showControls(kLoginForm, false);
    // The loader is in neither of the two lists, so it has to be hidden separately once the
    // summary takes over.
    loader->hide();
    showControls(kDhcpSummary, true);
    LogInfo(L"DHCP Summary Details:");

    const std::wstring user = L"User: " + view.userName;
    summaryUser->setText(QString::fromStdWString(user));
    LogInfo(L"%s", user);

    const std::wstring server = L"DHCP IP Address: " + view.dhcpServerIp;
    summaryServer->setText(QString::fromStdWString(server));
    LogInfo(L"%s", server);

    // Two blanks stand before the address, as on the scope list page: one ends the heading and one
    // is added here.
    const std::wstring pxe = std::wstring(L"PXE Server IP address: ") + L" " + view.pxeIp;
    summaryPxe->setText(QString::fromStdWString(pxe));
    LogInfo(L"%s", pxe);

    const QString notConfigured = QString::number(view.counts.notConfigured);
    notCount->setText(notConfigured);
    LogInfo(L"Not Configured Count: %s", notConfigured.toStdWString());
    const QString fully = QString::number(view.counts.fully);
    fullyCount->setText(fully);
    LogInfo(L"Fully Configured Count: %s", fully.toStdWString());
    const QString partially = QString::number(view.counts.partially);
    partiallyCount->setText(partially);
    LogInfo(L"Partially Configured Count: %s", partially.toStdWString());
}

// Runs when the server box loses the focus. It only reports through the status bar and leaves the
// typed text as it is.
void CPXETroubleshootDlg::checkServerAddress() {
    const QString text = serverBox->currentText();
    // An empty field is not treated as a wrong address. It also sends no hide request, so a
    // message already shown stays.
    if (text.isEmpty()) {
        return;
    }
    if (!isDottedIpv4(text)) {
        // Being static, the text outlives the call, so the pointer in the message stays good.
        static const std::wstring kInvalid = L"Invalid DHCP Server IP Address";
        SendMessage(MainWindow(), UWM_STATUS_MESSAGE, StatusError,
                    reinterpret_cast<LPARAM>(kInvalid.c_str()));
        invalidServerReported = 1;
    } else if (invalidServerReported != 0) {
        // Reached only after this page has reported a wrong address, so a first entry that is
        // valid does not hide a status message from elsewhere.
        SendMessage(MainWindow(), UWM_STATUS_MESSAGE, StatusHide, 0);
    }
}

void CPXETroubleshootDlg::setPasswordPictures(const QString& picture) {
    // One picture serves for all four states passed here, so the button does not change its look
    // between them.
    passwordButton->LoadStateImages(picture, picture, picture, picture, QString());
}

// The picture, the field's echo mode, the button's accessible name and passwordHidden change
// together; the flag must agree with the echo mode, or the next click would turn the wrong way.
void CPXETroubleshootDlg::TogglePassword() {
    if (passwordEdit->text().isEmpty()) {
        // Only the picture is drawn again; the mask stays as it is.
        setPasswordPictures(blankPicture);
        // With an empty field the flag is not changed, so this loads the picture that fits the
        // present state: the show picture while the password is hidden.
        setPasswordPictures(passwordHidden ? showPicture : hidePicture);
        passwordButton->update();
        return;
    }
    setPasswordPictures(blankPicture);
    if (passwordHidden) {
        setPasswordPictures(hidePicture);
        passwordEdit->setEchoMode(QLineEdit::Normal);
        // The name says what the next click will do, not what the field shows now, and so does the
        // picture.
        passwordButton->setAccessibleName(QStringLiteral("Hide password"));
        passwordHidden = false;
    } else {
        setPasswordPictures(showPicture);
        passwordEdit->setEchoMode(QLineEdit::Password);
        passwordButton->setAccessibleName(QStringLiteral("Show password"));
        passwordHidden = true;
    }
    passwordEdit->update();
    passwordButton->update();
}

// True means the key is used up here, false lets it go on to the focused control. Escape is
// swallowed without effect, and both Enter keys, main and number pad, ask the main window to
// connect.
bool CPXETroubleshootDlg::PreTranslateMessage(QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape) {
        return true;
    }
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
        SendMessage(MainWindow(), UWM_CONNECT_DHCP, 0, 0);
        return true;
    }
    return false;
}

// Returns the text as it stands in the box. It may be empty or no address at all, so a caller that
// needs an address has to check it.
QString CPXETroubleshootDlg::DhcpServerText() const {
    return serverBox->currentText();
}

QString CPXETroubleshootDlg::UserNameText() const {
    return userEdit->text();
}

CPXETroubleshootDlg::LRESULT CPXETroubleshootDlg::OnDhcpSummary(WPARAM wParam, LPARAM /*lParam*/) {
    // The message carries the main window that posted it: the summary is that window's DHCP
    // session. A message from anywhere else shows nothing.
    if (MainWindow() != nullptr && reinterpret_cast<WPARAM>(MainWindow()) == wParam && Session() != nullptr) {
        // The message brings no figures of its own. The view is fetched when the message is
        // handled, so it shows the session as it is then.
        ShowDhcpSummary(Session()->View());
    }
    return 0;
}

CPXETroubleshootDlg::LRESULT CPXETroubleshootDlg::OnGridClicked(WPARAM wParam, LPARAM /*lParam*/) {
    // Row -1 (below the last row) is the largest unsigned value and is ignored.
    if (wParam < 4) {
        // Rows 0 to 3 are passed on with their number as wParam; a click on row 4 or below does
        // nothing.
        PostMessage(MainWindow(), UWM_SHOW_SUMMARY, wParam, 0);
    }
    return 0;
}

bool CPXETroubleshootDlg::event(QEvent* event) {
    // The message map goes first. An event it does not handle keeps the normal treatment of the
    // page base, which painting and input depend on.
    if (dispatchMessage(this, event, kMessageMap)) {
        return true;
    }
    return CPxePage::event(event);
}
