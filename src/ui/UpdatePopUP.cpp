/*
 * Shows the boot values of a DHCP scope in a modal pop-up and collects the values to replace them.
 * The scope, addresses, boot files and selection flags are read from members on the first show, so
 * they must be set before DoModal. OnUpdate writes the entered address and the ticked boxes back
 * to the members and, once the user has confirmed, sets proceed to 1. The pop-up itself changes
 * nothing on the server. Being frameless, it also paints its border and lets the user drag it by
 * its upper part.
 */
#include "ui/UpdatePopUP.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <array>

#include "controls/BWRA/BWRAUtils.h"
#include "controls/Fonts.h"
#include "controls/IPAddressCtrl.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/Pictures.h"
#include "controls/TransparentStatic.h"
#include "controls/XPGroupBox.h"
#include "ui/AppIdentity.h"

namespace {

using ui::ControlKind;

// Each entry gives id, kind, left, top, width, height and text. The "Static" captions are replaced
// in OnInitDialog before the pop-up first appears. Each boot file name, 221 units down, sits below
// the check box it belongs to, 203 units down.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_POPUP_TITLE, ControlKind::Frame, 0, 0, 402, 20, ""},
    {IDC_POPUP_CLOSE, ControlKind::PushButton, 390, 3, 6, 6, "Exit"},
    {IDC_POPUP_PANEL, ControlKind::Frame, 6, 26, 384, 118, ""},
    {IDC_POPUP_SCOPE_TEXT, ControlKind::TextLeft, 18, 30, 89, 12, "Static"},
    {IDC_POPUP_SCOPE, ControlKind::TextLeft, 120, 30, 126, 12, "Static"},
    {IDC_POPUP_CURRENT, ControlKind::GroupBox, 12, 54, 372, 84, "Current Values"},
    {IDC_POPUP_HEAD_ARCH, ControlKind::TextLeft, 21, 72, 93, 8, "Boot Configuration"},
    {IDC_POPUP_HEAD_TFTP, ControlKind::TextLeft, 121, 72, 114, 8, "PXE Server IP Address Value"},
    {IDC_POPUP_HEAD_BOOT, ControlKind::TextLeft, 260, 72, 114, 8, "Boot Configuration Value"},
    {IDC_POPUP_ROW_LEGACY, ControlKind::TextLeft, 21, 89, 93, 8, "Legacy"},
    {IDC_POPUP_LEGACY_TFTP, ControlKind::TextLeft, 120, 89, 102, 8, "Static"},
    {IDC_POPUP_LEGACY_BOOT, ControlKind::TextLeft, 259, 89, 108, 8, "Static"},
    {IDC_POPUP_ROW_X86, ControlKind::TextLeft, 21, 105, 93, 8, "UEFI x86"},
    {IDC_POPUP_X86_TFTP, ControlKind::TextLeft, 120, 105, 113, 8, "Static"},
    {IDC_POPUP_X86_BOOT, ControlKind::TextLeft, 259, 105, 102, 8, "Static"},
    {IDC_POPUP_ROW_X64, ControlKind::TextLeft, 21, 123, 87, 8, "UEFI x64"},
    {IDC_POPUP_X64_TFTP, ControlKind::TextLeft, 120, 123, 121, 8, "Static"},
    {IDC_POPUP_X64_BOOT, ControlKind::TextLeft, 258, 123, 114, 8, "Static"},
    {IDC_POPUP_PXE_TEXT, ControlKind::TextLeft, 8, 160, 88, 14, "Static"},
    {IDC_POPUP_PXE, ControlKind::CustomControl, 102, 160, 96, 14, ""},
    {IDC_POPUP_INVALID, ControlKind::TextLeft, 206, 161, 120, 12, "Static"},
    {IDC_POPUP_CHOICE, ControlKind::TextLeft, 11, 185, 114, 8, "Boot Configuration"},
    {IDC_POPUP_LEGACY, ControlKind::CheckBox, 11, 203, 8, 8, ""},
    {IDC_POPUP_LEGACY_TEXT, ControlKind::TextLeft, 25, 203, 72, 8, "Legacy"},
    {IDC_POPUP_X86, ControlKind::CheckBox, 140, 203, 8, 8, ""},
    {IDC_POPUP_X86_TEXT, ControlKind::TextLeft, 156, 203, 79, 8, "UEFI x86"},
    {IDC_POPUP_X64, ControlKind::CheckBox, 276, 203, 8, 8, ""},
    {IDC_POPUP_X64_TEXT, ControlKind::TextLeft, 290, 203, 71, 8, "UEFI x64"},
    {IDC_POPUP_LEGACY_FILE, ControlKind::TextLeft, 11, 221, 104, 8, ""},
    {IDC_POPUP_X86_FILE, ControlKind::TextLeft, 139, 221, 120, 8, ""},
    {IDC_POPUP_X64_FILE, ControlKind::TextLeft, 277, 221, 119, 8, ""},
    {IDC_POPUP_UPDATE, ControlKind::PushButton, 96, 247, 84, 14, "Button1"},
    {IDC_POPUP_CANCEL, ControlKind::PushButton, 198, 247, 66, 14, "Button2"},
};

const ui::DialogTemplate kPopUp{106, 402, 272, kControls};

constexpr std::uint32_t kBlack = 0xFF000000;
const QColor kGreen(111, 189, 132);
const QColor kRed(206, 51, 51);
const QColor kBorderColour(100, 100, 100);
// The thin border of the pop-up: the client area starts one pixel in.
constexpr int kBorder = 1;
// The top band of the client area that drags the pop-up.
constexpr int kDragBandHeight = 100;

// Stands in for an empty value in the table of current values.
const QString kNoValue = QStringLiteral("--");
// The address that OnUpdate refuses as invalid.
const QString kBlankAddress = QStringLiteral("0.0.0.0");

QString qs(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The colour of a TFTP server value: green when it is the PXE server the pop-up started with.
QColor matchColour(const std::wstring& tftpServer, const std::wstring& pxeServerIp) {
    // The test for an empty PXE address comes first because two empty strings are equal; without
    // it, a missing server would be shown in green.
    return !pxeServerIp.empty() && tftpServer == pxeServerIp ? kGreen : kRed;
}

QString orNoValue(const std::wstring& text) {
    return text.empty() ? kNoValue : qs(text);
}

// The closing update repaints the label even when the colour is all that changed.
void showValue(CTransparentStatic* label, const QColor& colour, const QString& text) {
    label->textColour = colour;
    label->setText(text);
    label->update();
}

} // namespace

// Creates the window and its controls but shows no data yet, which leaves the caller time to fill
// the members.
CUpdatePopUP::CUpdatePopUP(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("CUpdatePopUP"));
    setWindowTitle(QStringLiteral("Update Boot Configuration"));
    setWindowModality(Qt::ApplicationModal);
    setFont(controls::DialogFont());
    // The template size covers the client area only, so the border adds one pixel on each side:
    // two to the width and two to the height.
    resize(kPopUp.pixelSize() + QSize(2 * kBorder, 2 * kBorder));
    createControls();
}

// The controls are children of the dialog, so Qt deletes them with it.
CUpdatePopUP::~CUpdatePopUP() = default;

void CUpdatePopUP::createControls() {
    // Moves every control one pixel right and down, so that template position 0, 0 falls just
    // inside the border.
    const QPoint origin(kBorder, kBorder);
    // The result of find is dereferenced at once, so each id used below needs an entry in the
    // control table.
    auto place = [&](QWidget* widget, int id) { ui::placeControl(widget, *kPopUp.find(id), origin); };
    auto label = [&](int id) {
        auto* made = new CTransparentStatic(QString::fromLatin1(kPopUp.find(id)->text), this);
        place(made, id);
        return made;
    };
    auto box = [&](int id, const QString& name) {
        auto* made = new CJpegButton(this);
        made->setCheckable(true);
        made->setAccessibleName(name);
        place(made, id);
        // The id is captured by value, because the handler runs long after this lambda has
        // returned.
        connect(made, &QAbstractButton::clicked, this, [this, id] { OnBoxClicked(id); });
        return made;
    };
    auto button = [&](int id) {
        auto* made = new CJpegButton(this);
        made->setText(QString::fromLatin1(kPopUp.find(id)->text));
        place(made, id);
        return made;
    };

    // In template order; later controls lie above earlier ones.
    title = new CJpegFrame(this);
    place(title, IDC_POPUP_TITLE);
    closeButton = button(IDC_POPUP_CLOSE);
    panel = new CJpegFrame(this);
    place(panel, IDC_POPUP_PANEL);
    scopeText = label(IDC_POPUP_SCOPE_TEXT);
    scopeLabel = label(IDC_POPUP_SCOPE);
    currentValues = new CXPGroupBox(QString::fromLatin1(kPopUp.find(IDC_POPUP_CURRENT)->text), this);
    place(currentValues, IDC_POPUP_CURRENT);
    headArch = label(IDC_POPUP_HEAD_ARCH);
    headTftp = label(IDC_POPUP_HEAD_TFTP);
    headBoot = label(IDC_POPUP_HEAD_BOOT);
    rowLegacy = label(IDC_POPUP_ROW_LEGACY);
    legacyTftp = label(IDC_POPUP_LEGACY_TFTP);
    legacyBoot = label(IDC_POPUP_LEGACY_BOOT);
    rowX86 = label(IDC_POPUP_ROW_X86);
    x86Tftp = label(IDC_POPUP_X86_TFTP);
    x86Boot = label(IDC_POPUP_X86_BOOT);
    rowX64 = label(IDC_POPUP_ROW_X64);
    x64Tftp = label(IDC_POPUP_X64_TFTP);
    x64Boot = label(IDC_POPUP_X64_BOOT);
    pxeText = label(IDC_POPUP_PXE_TEXT);
    pxeAddress = new CIPAddressCtrl(this);
    place(pxeAddress, IDC_POPUP_PXE);
    invalidLabel = label(IDC_POPUP_INVALID);
    choiceHeading = label(IDC_POPUP_CHOICE);
    legacyBox = box(IDC_POPUP_LEGACY, QStringLiteral("Legacy"));
    legacyText = label(IDC_POPUP_LEGACY_TEXT);
    x86Box = box(IDC_POPUP_X86, QStringLiteral("UEFI x86"));
    x86Text = label(IDC_POPUP_X86_TEXT);
    x64Box = box(IDC_POPUP_X64, QStringLiteral("UEFI x64"));
    x64Text = label(IDC_POPUP_X64_TEXT);
    legacyFile = label(IDC_POPUP_LEGACY_FILE);
    x86File = label(IDC_POPUP_X86_FILE);
    x64File = label(IDC_POPUP_X64_FILE);
    updateButton = button(IDC_POPUP_UPDATE);
    cancelButton = button(IDC_POPUP_CANCEL);

    // What screen readers call the controls that show no text of their own, and what the value
    // labels stand for.
    title->setAccessibleDescription(QStringLiteral("Title"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    panel->setAccessibleName(QStringLiteral("Scope"));
    pxeAddress->SetAccessibleName(QStringLiteral("Enter PXE Server IP"));
    legacyTftp->setAccessibleDescription(QStringLiteral("Legacy PXE Server IP Address Value"));
    legacyBoot->setAccessibleDescription(QStringLiteral("Legacy Boot Configuration Value"));
    x86Tftp->setAccessibleDescription(QStringLiteral("UEFI x86 PXE Server IP Address Value"));
    x86Boot->setAccessibleDescription(QStringLiteral("UEFI x86 Boot Configuration Value"));
    x64Tftp->setAccessibleDescription(QStringLiteral("UEFI x64 PXE Server IP Address Value"));
    x64Boot->setAccessibleDescription(QStringLiteral("UEFI x64 Boot Configuration Value"));

    // Keyboard order: the address, the three boxes, then the buttons.
    setTabOrder(pxeAddress->Field(CIPAddressCtrl::kFields - 1), legacyBox);
    // Each call places its second widget directly after its first, so the calls have to run in the
    // order of the chain.
    setTabOrder(legacyBox, x86Box);
    setTabOrder(x86Box, x64Box);
    setTabOrder(x64Box, updateButton);
    setTabOrder(updateButton, cancelButton);
    setTabOrder(cancelButton, closeButton);

    connect(closeButton, &QAbstractButton::clicked, this, &CUpdatePopUP::OnCancel);
    connect(cancelButton, &QAbstractButton::clicked, this, &CUpdatePopUP::OnCancel);
    connect(updateButton, &QAbstractButton::clicked, this, &CUpdatePopUP::OnUpdate);
}

int CUpdatePopUP::DoModal() {
    if (shownObserver) {
        // The timer is queued before exec starts but can fire only inside the event loop that exec
        // runs, so the observer meets a pop-up that is already shown and filled.
        QTimer::singleShot(0, this, [this] { shownObserver(*this); });
    }
    return exec();
}

// Qt shows the dialog through this method, exec included, which makes it the place for the
// one-time setup. Members changed after the first show are not picked up by a later one.
void CUpdatePopUP::setVisible(bool visible) {
    if (visible && !initialised) {
        // Set before OnInitDialog, so that a nested call during the setup would not start it
        // again.
        initialised = true;
        OnInitDialog();
        // Moving the window before it becomes visible keeps it from appearing elsewhere first.
        centreOnWorkArea();
    }
    QDialog::setVisible(visible);
    if (visible) {
        raise();
        activateWindow();
    }
}

// Centres the window in the work area of the primary screen. In an area 1920 pixels wide that
// starts at 0, a window 600 wide gets left edge (1920 - 600) / 2 = 660. With no valid area the
// window stays where it is.
void CUpdatePopUP::centreOnWorkArea() {
    const QRect area = bwra::PrimaryScreenGeometry().workArea;
    if (!area.isValid()) {
        return;
    }
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

bool CUpdatePopUP::OnInitDialog() {
    legacyText->SetFontStyle(600);
    x86Text->SetFontStyle(600);
    x64Text->SetFontStyle(600);

    background = controls::LoadPicture(QString::fromLatin1(controls::kBackgroundPicture));

    title->SetPicture(QStringLiteral("Images/UpdatePopup_bk.png"),
                      QStringLiteral("  Update Boot Configuration"), kBlack);
    closeButton->LoadImages(QStringLiteral("Images/delete_1.png"), QStringLiteral("Images/delete_1.png"),
                            QString());

    scopeText->SetFontStyle(700);
    scopeText->setText(QStringLiteral("Selected Scope IP: "));
    scopeLabel->setText(qs(scopeIp));
    scopeLabel->SetFontStyle(700);

    panel->SetPicture(QStringLiteral("Images/BKPicPxe.png"), QString(), kBlack);

    // Starts the field with the current PXE server address, which is also the one the table's TFTP
    // values are compared with.
    pxeAddress->SetText(qs(pxeServerIp));

    pxeText->setText(QStringLiteral("Enter PXE Server IP: "));
    pxeText->SetFontStyle(600);

    updateButton->SetWhiteText();
    updateButton->LoadImages(QStringLiteral("Images/login_btn.png"), QStringLiteral("Images/login_btn.png"),
                             QStringLiteral("Update"));
    cancelButton->SetWhiteText();
    cancelButton->LoadImages(QStringLiteral("Images/login_btn.png"), QStringLiteral("Images/login_btn.png"),
                             QStringLiteral("Cancel"));

    invalidLabel->textColour = kRed;
    invalidLabel->setText(QStringLiteral("Invalid IP Address."));
    // Hidden until OnUpdate refuses an address.
    invalidLabel->hide();

    // These three names are fixed texts; the boot files currently set for the scope appear in the
    // table above them.
    showValue(legacyFile, kGreen, QStringLiteral("boot\\pxeboot.n12"));
    showValue(x86File, kGreen, QStringLiteral("EFI\\Boot\\bootia32.efi"));
    showValue(x64File, kGreen, QStringLiteral("EFI\\Boot\\bootx64.efi"));

    showCurrentValues();
    return true;
}

// Ticks the boxes and fills the table from the members. Green marks a selected boot file or a TFTP
// server equal to the PXE address; red marks the others.
void CUpdatePopUP::showCurrentValues() {
    struct Row {
        std::int32_t selected;
        // Row refers to the member strings without copying them, so it is of use only within this
        // call.
        const std::wstring& bootFile;
        const std::wstring& tftpServer;
        CJpegButton* box;
        CTransparentStatic* bootLabel;
        CTransparentStatic* tftpLabel;
    };
    const std::array<Row, 3> rows{{
        {legacySelected, legacyBootFile, legacyTftpServer, legacyBox, legacyBoot, legacyTftp},
        {uefiX86Selected, uefiX86BootFile, uefiX86TftpServer, x86Box, x86Boot, x86Tftp},
        {uefiX64Selected, uefiX64BootFile, uefiX64TftpServer, x64Box, x64Boot, x64Tftp},
    }};

    // In this mode one architecture at most is shown as set. The rows are blanked first, then the
    // first selected one in the order legacy, x86, x64 is filled in; the return keeps a second
    // flag from ticking another box.
    if (singleBootOnly != 0) {
        for (const Row& row : rows) {
            row.bootLabel->setText(kNoValue);
            row.tftpLabel->setText(kNoValue);
        }
        for (const Row& row : rows) {
            if (row.selected != 0) {
                row.box->setChecked(true);
                showValue(row.bootLabel, kGreen, qs(row.bootFile));
                showValue(row.tftpLabel, matchColour(row.tftpServer, pxeServerIp), orNoValue(row.tftpServer));
                return;
            }
        }
        // With no flag set, the legacy values are shown in red and the other two rows keep "--".
        showValue(legacyBoot, kRed, qs(legacyBootFile));
        showValue(legacyTftp, kRed, qs(legacyTftpServer));
        return;
    }

    // Here the architectures are independent, and several boxes may be ticked.
    for (const Row& row : rows) {
        if (row.selected != 0) {
            row.box->setChecked(true);
            showValue(row.bootLabel, kGreen, qs(row.bootFile));
        } else {
            showValue(row.bootLabel, kRed, orNoValue(row.bootFile));
        }
    }
    // The colour of the server does not depend on the selection: an unselected x86 row whose TFTP
    // server equals the PXE address has a red boot file beside a green address.
    for (const Row& row : rows) {
        showValue(row.tftpLabel, matchColour(row.tftpServer, pxeServerIp), orNoValue(row.tftpServer));
    }
}

// Leaves proceed and the other members as they are.
void CUpdatePopUP::OnCancel() {
    reject();
}

// The flags and the address are overwritten before anything is checked, and they keep the new
// values even if the user answers No. Only proceed tells whether the update was confirmed.
void CUpdatePopUP::OnUpdate() {
    legacySelected = legacyBox->isChecked() ? 1 : 0;
    uefiX86Selected = x86Box->isChecked() ? 1 : 0;
    uefiX64Selected = x64Box->isChecked() ? 1 : 0;
    enteredPxeIp = pxeAddress->Text().toStdWString();

    if (enteredPxeIp == kBlankAddress.toStdWString()) {
        invalidLabel->show();
        // Puts the cursor in the first part of the address and keeps the pop-up open for another
        // try.
        pxeAddress->SetFieldFocus(0);
        return;
    }
    // Can happen in single mode too, since clicking a ticked box clears it.
    if (legacySelected == 0 && uefiX86Selected == 0 && uefiX64Selected == 0) {
        QMessageBox::warning(
            this, ui::kApplicationName,
            QStringLiteral("Select at least one the boot configurations checkbox to update."),
            QMessageBox::Ok);
        return;
    }
    const auto answer = QMessageBox::information(
        this, ui::kApplicationName,
        QStringLiteral("The Selected values will be updated in the DHCP Server. Are you sure to proceed?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        proceed = 1;
        // A confirmed update also ends through reject, so the result of DoModal is the same as
        // after Cancel; the caller has to look at proceed.
        reject();
    }
}

// Makes the boxes exclude each other when singleBootOnly is set; otherwise they are left alone.
void CUpdatePopUP::OnBoxClicked(int id) {
    if (singleBootOnly == 0) {
        return;
    }
    CJpegButton* clicked = id == IDC_POPUP_LEGACY ? legacyBox : id == IDC_POPUP_X86 ? x86Box : x64Box;
    // Qt toggles the box before it sends clicked, so an unchecked state here means that the user
    // has just cleared it, and the others need no change.
    if (!clicked->isChecked()) {
        return;
    }
    for (CJpegButton* other : {legacyBox, x86Box, x64Box}) {
        if (other != clicked) {
            // setChecked does not send clicked, so this handler is not entered again.
            other->setChecked(false);
        }
    }
}

void CUpdatePopUP::keyPressEvent(QKeyEvent* event) {
    // Enter ends the run as Escape does: no button is a default button, nothing is updated.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // The members are not read back from the controls on this path, and proceed keeps its
        // value, although DoModal returns Accepted.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CUpdatePopUP::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // Without a background picture only the border is drawn.
    if (!background.isNull()) {
        painter.drawImage(rect(), background);
    }
    painter.setPen(kBorderColour);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. For a window
    // 100 wide, a rectangle of 99 puts the right edge on the last visible column.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The part of the window inside the border, cut to its top 100 pixels, or all of it if it is lower
// than that.
QRect CUpdatePopUP::dragArea() const {
    QRect band = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    band.setHeight(std::min(band.height(), kDragBandHeight));
    return band;
}

// The drag helper gets each mouse event first, and the dialog handles those for which it returns
// false. A press is passed with the area where a drag may begin.
void CUpdatePopUP::mousePressEvent(QMouseEvent* event) {
    if (!drag.Press(*this, *event, dragArea())) {
        QDialog::mousePressEvent(event);
    }
}

// No area is passed here, so the pointer may leave the band during a drag.
void CUpdatePopUP::mouseMoveEvent(QMouseEvent* event) {
    if (!drag.Move(*this, *event)) {
        QDialog::mouseMoveEvent(event);
    }
}

void CUpdatePopUP::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag.Release(*event)) {
        QDialog::mouseReleaseEvent(event);
    }
}
