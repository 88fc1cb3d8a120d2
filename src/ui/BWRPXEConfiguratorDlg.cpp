/*
 * Builds the main window and handles the messages that pages and the connection worker deliver to
 * it. The constructor creates and places the controls, and the first setVisible(true) runs
 * OnInitDialog, which loads the pictures, gives the page host its window and session and shows the
 * first page. After that, event() routes the messages in kMessageMap to the On... handlers, which
 * switch pages and show or hide the status bar. The handlers, eventFilter and painting share the
 * controls, currentPage, connectBusy and the session.
 */
#include "ui/BWRPXEConfiguratorDlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/AppMessages.h"
#include "controls/BWRA/BWRAUtils.h"
#include "controls/Fonts.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/JpegHadler.h"
#include "controls/Pictures.h"
#include "controls/TransparentStatic.h"
#include "controls/TransparentStatic2.h"
#include "logging/LogWrapper.h"
#include "ui/AppIdentity.h"
#include "ui/PXEDynWnd.h"
#include "ui/PxePage.h"
#include "ui/StatusKind.h"

using namespace winmsg;

namespace {

constexpr std::uint32_t kBlack = 0xFF000000;
// The thin border of the window: the client area starts one pixel in.
constexpr int kBorder = 1;
const QColor kBorderColour(100, 100, 100);
// The top band of the client area that drags the window.
constexpr int kDragBandHeight = 100;

// event() searches this table, so a new message needs an entry here besides its handler.
const MessageMapEntry<CBWRPXEConfiguratorDlg> kMessageMap[] = {
    {UWM_CONNECT_DHCP, &CBWRPXEConfiguratorDlg::OnConnectDhcp},
    {UWM_SHOW_SCOPE_LIST, &CBWRPXEConfiguratorDlg::OnShowScopeList},
    {UWM_SHOW_SUMMARY, &CBWRPXEConfiguratorDlg::OnShowSummary},
    {UWM_CONNECT_DONE, &CBWRPXEConfiguratorDlg::OnConnectDone},
    {UWM_STATUS_MESSAGE, &CBWRPXEConfiguratorDlg::OnStatusMessage},
    {UWM_GO_HOME, &CBWRPXEConfiguratorDlg::OnGoHome},
    {UWM_SET_OFFICE_TEXT, &CBWRPXEConfiguratorDlg::OnSetOfficeText},
};

// A text passed in a sent message: its address, valid during the call; none is an empty text.
std::wstring textParameter(std::intptr_t value) {
    const auto* text = reinterpret_cast<const wchar_t*>(value); // NOLINT(performance-no-int-to-ptr)
    // Building a std::wstring from a null pointer is undefined, hence the test. The result is a
    // copy and stays valid after the message call has returned.
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter. Modifiers are not
// looked at, so Shift+Enter counts too.
bool isEnterOrEscape(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape;
}

} // namespace

// Only builds the window; pictures and pages wait for the first show, so SetPageFactory and
// SetStatusPeriod can still be called in between.
CBWRPXEConfiguratorDlg::CBWRPXEConfiguratorDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      icon(QStringLiteral(":/icons/icon-155.png")) {
    setObjectName(QStringLiteral("CBWRPXEConfiguratorDlg"));
    setWindowTitle(ui::kApplicationName);
    setFont(controls::DialogFont());
    // The border is added on both sides: 546 dialog units make 819 pixels, so the window is 821
    // wide before any scaling.
    resize(MainWindowResource().pixelSize() + QSize(2 * kBorder, 2 * kBorder));
    // The controls come before bindSession, whose callback reaches the troubleshoot page through
    // pageHost.
    createControls();
    bindSession();

    statusTimer.setSingleShot(true);
    statusTimer.setTimerType(Qt::PreciseTimer);
    statusTimer.setInterval(kStatusPeriodMs);
    connect(&statusTimer, &QTimer::timeout, this, [this] { hideStatus(); });

    // Enter, Escape and Alt+F4 are looked at before any control of the window sees them.
    qApp->installEventFilter(this);
}

CBWRPXEConfiguratorDlg::~CBWRPXEConfiguratorDlg() {
    qApp->removeEventFilter(this);
    // A connection attempt still running finishes before the session goes.
    if (connectThread.joinable()) {
        // The worker uses this window's session, and destroying a std::thread that is still
        // joinable would terminate the program.
        connectThread.join();
    }
}

void CBWRPXEConfiguratorDlg::createControls() {
    // In template order; later controls lie above earlier ones.
    const QPoint origin(kBorder, kBorder);
    const auto& resource = MainWindowResource();
    // The result of find is dereferenced, so an id placed here must have an entry in the window's
    // control table.
    auto place = [&](QWidget* widget, int id) { ui::placeControl(widget, *resource.find(id), origin); };

    header = new CJpegFrame(this);
    place(header, IDC_HEADER);
    logo = new CJpegFrame(this);
    place(logo, IDC_LOGO);
    title = new CTransparentStatic2(this);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    place(title, IDC_TITLE);
    versionLabel = new CTransparentStatic(this);
    versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    versionLabel->setText(QString::fromLatin1(resource.find(IDC_VERSION)->text));
    place(versionLabel, IDC_VERSION);
    pageHost = new CPXEDynWnd(this);
    place(pageHost, IDC_PAGE_HOST);
    // Must follow place(), which names the widget "ctl_1001". With this name instead, findControl
    // does not find the host by IDC_PAGE_HOST.
    pageHost->setObjectName(QStringLiteral("CPXEDynWnd"));
    closeButton = new CJpegButton(this);
    closeButton->setText(QString::fromLatin1(resource.find(IDC_CLOSE)->text));
    place(closeButton, IDC_CLOSE);
    statusBar = new CJpegFrame(this);
    place(statusBar, IDC_STATUS_BAR);
    officeLabel = new CTransparentStatic(this);
    officeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    place(officeLabel, IDC_OFFICE);
    statusIcon = new CJpegFrame(this);
    place(statusIcon, IDC_STATUS_ICON);
    minimiseButton = new CJpegButton(this);
    minimiseButton->setText(QString::fromLatin1(resource.find(IDC_MINIMISE)->text));
    place(minimiseButton, IDC_MINIMISE);

    header->setAccessibleName(QStringLiteral("Header"));
    logo->setAccessibleName(QStringLiteral("Bootwright"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAccessibleDescription(QStringLiteral("Closes the PXE Troubleshooting Tool"));
    minimiseButton->setAccessibleName(QStringLiteral("Minimize"));
    minimiseButton->setAccessibleDescription(QStringLiteral("Minimizes the window"));
    statusBar->setAccessibleDescription(QStringLiteral("Status message"));
    statusIcon->setAccessibleDescription(QStringLiteral("Kind of the status message"));
    title->setAccessibleDescription(QStringLiteral("Title"));
    officeLabel->setAccessibleDescription(QStringLiteral("Office of this server"));

    // Closes the window the same way as Alt+F4 does in eventFilter.
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(minimiseButton, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    // A change of the screen rescales the window, as a display change does.
    bwra::ConnectDisplayChange(this, [this] { checkForScaling(this); });
}

void CBWRPXEConfiguratorDlg::SetPageFactory(PageFactory factory) {
    pageHost->SetPageFactory(std::move(factory));
}

void CBWRPXEConfiguratorDlg::SetStatusPeriod(int milliseconds) {
    statusTimer.setInterval(milliseconds);
}

// Initialises before the base class shows the window, so it first appears with its pictures and
// page in place. The flag is set before OnInitDialog runs, so a nested call cannot start the
// initialisation again.
void CBWRPXEConfiguratorDlg::setVisible(bool visible) {
    if (visible && !initialised) {
        initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

bool CBWRPXEConfiguratorDlg::OnInitDialog() {
    checkForScaling(this);

    // Taken after checkForScaling, so that it follows the icon's current width, and before
    // applyStatusBox, which copies it into the bar. An icon 18 pixels wide gives 18 + 4 = 22, as
    // the division drops the remainder.
    statusTextInset = statusIcon->width() + statusIcon->width() / 4;

    statusIcon->SetPicture(QStringLiteral("Images\\alert_orange.png"), QString(), kBlack);
    statusIcon->setAccessibleName(QString::fromLatin1(StatusLookFor(StatusWarning)->iconName));

    // The look is dereferenced without a test, so StatusWarning must keep an entry among the
    // status looks.
    applyStatusBox(*StatusLookFor(StatusWarning));
    statusBar->SetPicture(QString(), QString(), kBlack);

    setWindowIcon(icon);
    pageHost->SetMainWindow(this);
    pageHost->SetSession(&session);

    closeButton->LoadImages(QStringLiteral("Images\\delete_1.png"), QStringLiteral("Images\\delete_1.png"),
                            QString());
    minimiseButton->LoadImages(QStringLiteral("Images\\minimize.png"), QStringLiteral("Images\\minimize.png"),
                               QString());

    background = controls::LoadPicture(QString::fromLatin1(controls::kBackgroundPicture));
    header->SetPicture(QStringLiteral("Images\\table-head-bg.png"), QString(), kBlack);
    logo->SetPicture(QStringLiteral("Images\\bootwright.png"), QString(), kBlack);

    // The title: bold Lato at the dialog font's height, then six pixels more of cell height.
    title->SetFontStyle(700, QString::fromLatin1(controls::kFaceLato));
    controls::LogFont titleFont = controls::LogFontFromFont(title->font());
    // A negative height measures the characters and a positive one the whole cell. Dropping the
    // sign switches to cell height: -13 becomes 13 + 6 = 19.
    titleFont.height = std::abs(titleFont.height) + 6;
    title->setFont(controls::FontFromLogFont(titleFont));
    title->setText(QStringLiteral("PXE Troubleshooting Tool"));
    // Replaces the template's text "Static", which createControls put there.
    versionLabel->setText(QStringLiteral("Version 1.0"));

    statusBar->hadler.logFont.weight = 400;
    statusBar->hide();
    statusIcon->hide();

    // Comes after SetMainWindow and SetSession, so the host has both when it is asked for its
    // first page.
    pageHost->ShowPage(currentPage);

    session.Initialize();
    return true;
}

bool CBWRPXEConfiguratorDlg::event(QEvent* event) {
    if (dispatchMessage(this, event, kMessageMap)) {
        return true;
    }
    return QDialog::event(event);
}

// Installed on the application, so it also sees events of other windows and of objects that are
// not widgets. Those are let through at once, which also makes the cast to QWidget valid.
// Returning true keeps the key from the focused control.
bool CBWRPXEConfiguratorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be exactly Alt; Ctrl+Alt+F4, for example, goes on to the control.
    if (key->key() == Qt::Key_F4 && key->modifiers() == Qt::AltModifier) {
        reject();
        return true;
    }
    if (!isEnterOrEscape(*key)) {
        return false;
    }
    // The pages see the key first, from the innermost outwards; then it is swallowed, so that
    // neither key closes the window or presses a default button.
    for (QWidget* w = widget; w != nullptr && w != this; w = w->parentWidget()) {
        // The cast gives null for widgets that are not pages. The first page that answers true
        // ends the walk, so the pages around it do not see the key.
        if (auto* page = qobject_cast<CPxePage*>(w); page != nullptr && page->PreTranslateMessage(*key)) {
            break;
        }
    }
    return true;
}

QRect CBWRPXEConfiguratorDlg::clientRect() const {
    return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

QRect CBWRPXEConfiguratorDlg::dragArea() const {
    QRect band = clientRect();
    // The band is in pixels and does not grow with the window; a client area lower than 100 pixels
    // is draggable as a whole.
    band.setHeight(std::min(band.height(), kDragBandHeight));
    return band;
}

void CBWRPXEConfiguratorDlg::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!background.isNull()) {
        painter.drawImage(rect(), background);
    }
    painter.setPen(kBorderColour);
    // A one-pixel pen draws the right and bottom edges at x + width and y + height. Without the
    // -1, a window 821 pixels wide would have its right edge at 821, outside its last column 820.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The three mouse handlers share `drag`: a press inside dragArea() starts the move, and events it
// does not take go to the base class.
void CBWRPXEConfiguratorDlg::mousePressEvent(QMouseEvent* event) {
    if (!drag.Press(*this, *event, dragArea())) {
        QDialog::mousePressEvent(event);
    }
}

void CBWRPXEConfiguratorDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!drag.Move(*this, *event)) {
        QDialog::mouseMoveEvent(event);
    }
}

void CBWRPXEConfiguratorDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag.Release(*event)) {
        QDialog::mouseReleaseEvent(event);
    }
}

// The caller passes its own __LINE__, so the log shows which handler reported the status and not
// this function.
void CBWRPXEConfiguratorDlg::logStatusLine(const std::wstring& text, int line) {
    const std::wstring message = L"Status Message " + text;
    LogInfo(L"[%s:%d] %s", BWR_SOURCE_FILE, line, message);
}

// Sets only the values the bar is drawn with; showStatus invalidates the bar afterwards.
// statusTextInset must have been computed before.
void CBWRPXEConfiguratorDlg::applyStatusBox(const StatusLook& look) {
    CJpegHadler& bar = statusBar->hadler;
    bar.roundedBox = 1;
    bar.fillColour = look.fillColour;
    bar.borderColour = look.borderColour;
    bar.borderWidth = kStatusBorderWidth;
    bar.cornerRadius = kStatusCornerRadius;
    bar.textInset = statusTextInset;
}

void CBWRPXEConfiguratorDlg::showStatus(const StatusLook& look, const std::wstring& text) {
    applyStatusBox(look);
    statusBar->SetText(QString::fromStdWString(text));
    statusBar->show();
    statusBar->Invalidate();

    statusIcon->SetPicture(QString::fromLatin1(look.iconPicture), QString(), kBlack);
    statusIcon->setAccessibleName(QString::fromLatin1(look.iconName));
    statusIcon->show();
    statusIcon->Invalidate();
}

void CBWRPXEConfiguratorDlg::hideStatus() {
    statusBar->hide();
    statusIcon->hide();
}

// wParam is the kind and lParam the address of the text, so the message must be sent, not posted.
// Every kind is logged; one that has no look and is not StatusHide changes nothing on screen.
LRESULT CBWRPXEConfiguratorDlg::OnStatusMessage(WPARAM wParam, LPARAM lParam) {
    const std::wstring text = textParameter(lParam);
    logStatusLine(text, __LINE__);
    const int kind = static_cast<int>(wParam);
    if (const StatusLook* look = StatusLookFor(kind)) {
        showStatus(*look, text);
        if (look->hidesItself) {
            // A running timer starts anew; it hides whatever message is shown when it fires.
            statusTimer.start();
        }
    } else if (kind == StatusHide) {
        hideStatus();
    }
    return 0;
}

// Shows the scopes the session already holds, without asking the server again, and leaves the
// status bar as it is.
LRESULT CBWRPXEConfiguratorDlg::OnShowScopeList(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    currentPage = PageScopeList;
    pageHost->ShowPage(PageScopeList);
    if (CPxePage* page = pageHost->Page(PageScopeList)) {
        page->ShowScopeSummary(session.View());
    }
    return 1;
}

// wParam is the check to select on the summary page. The status bar is cleared, which is logged as
// a status line with empty text.
LRESULT CBWRPXEConfiguratorDlg::OnShowSummary(WPARAM wParam, LPARAM /*lParam*/) {
    currentPage = PageSummary;
    pageHost->ShowPage(PageSummary);
    logStatusLine(std::wstring(), __LINE__);
    hideStatus();
    if (CPxePage* page = pageHost->Page(PageSummary)) {
        page->SelectCheck(static_cast<int>(wParam));
    }
    return 0;
}

LRESULT CBWRPXEConfiguratorDlg::OnGoHome(WPARAM wParam, LPARAM /*lParam*/) {
    currentPage = PageTroubleshoot;
    pageHost->ShowPage(PageTroubleshoot);
    // Only the value 2 brings back the login form and clears the status; other values just switch
    // the page.
    if (wParam == 2) {
        if (CPxePage* page = pageHost->Page(PageTroubleshoot)) {
            page->ShowLoginForm();
        }
        logStatusLine(std::wstring(), __LINE__);
        hideStatus();
    }
    // A connection attempt that still runs keeps its claim until its result is handled.
    if (!session.AttemptOpen()) {
        // Clearing the flag during an open attempt would let OnConnectDhcp begin a second one on
        // the same session.
        connectBusy = 0;
    }
    return 1;
}

// Here the address of the text comes in wParam, unlike OnStatusMessage; a null address empties the
// label.
LRESULT CBWRPXEConfiguratorDlg::OnSetOfficeText(WPARAM wParam, LPARAM /*lParam*/) {
    officeLabel->setText(QString::fromStdWString(textParameter(static_cast<std::intptr_t>(wParam))));
    return 0;
}
