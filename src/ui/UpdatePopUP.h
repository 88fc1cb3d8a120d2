#pragma once
// The update pop-up (dialog 106): the modal window in which the administrator chooses which PXE
// boot configurations to write into one DHCP scope, and for which PXE server address. The scope
// list page fills its inputs from the scope's record and the engine, runs it, and afterwards
// reads its outputs; the pop-up itself talks to no DHCP server.
//
// It closes by "Update" confirmed with Yes (`proceed` 1), or by "Cancel", the close button,
// Escape or Enter (`proceed` 0). No button is a default button.

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/WindowDrag.h"
#include "ui/DialogTemplate.h"

class CIPAddressCtrl;
class CJpegButton;
class CJpegFrame;
class CTransparentStatic;
class CXPGroupBox;

// The pop-up's controls (dialog 106).
enum UpdatePopUpControl : int {
    IDC_POPUP_TITLE = 1077,
    IDC_POPUP_CLOSE = 1078,
    IDC_POPUP_PANEL = 1079,
    IDC_POPUP_SCOPE_TEXT = 1081,
    IDC_POPUP_SCOPE = 1082,
    IDC_POPUP_CURRENT = 1132,
    IDC_POPUP_HEAD_ARCH = 1133,
    IDC_POPUP_HEAD_TFTP = 1135,
    IDC_POPUP_HEAD_BOOT = 1134,
    IDC_POPUP_ROW_LEGACY = 1136,
    IDC_POPUP_LEGACY_TFTP = 1142,
    IDC_POPUP_LEGACY_BOOT = 1139,
    IDC_POPUP_ROW_X86 = 1137,
    IDC_POPUP_X86_TFTP = 1143,
    IDC_POPUP_X86_BOOT = 1140,
    IDC_POPUP_ROW_X64 = 1138,
    IDC_POPUP_X64_TFTP = 1144,
    IDC_POPUP_X64_BOOT = 1141,
    IDC_POPUP_PXE_TEXT = 1083,
    IDC_POPUP_PXE = 1076,
    IDC_POPUP_INVALID = 1129,
    IDC_POPUP_CHOICE = 1084,
    IDC_POPUP_LEGACY = 1016,
    IDC_POPUP_LEGACY_TEXT = 1101,
    IDC_POPUP_X86 = 1017,
    IDC_POPUP_X86_TEXT = 1100,
    IDC_POPUP_X64 = 1018,
    IDC_POPUP_X64_TEXT = 1099,
    IDC_POPUP_LEGACY_FILE = 1119,
    IDC_POPUP_X86_FILE = 1120,
    IDC_POPUP_X64_FILE = 1121,
    IDC_POPUP_UPDATE = 1015,
    IDC_POPUP_CANCEL = 1048,
};

class CUpdatePopUP : public QDialog {
    Q_OBJECT
public:
    explicit CUpdatePopUP(QWidget* parent = nullptr);
    ~CUpdatePopUP() override;

    // Runs the pop-up modally; the caller reads `proceed`, not the result.
    int DoModal();

    // The initialisation; runs once, when the pop-up is first shown.
    bool OnInitDialog();
    // The framework's cancel: ends the modal run.
    void OnCancel();
    // "Update" pressed.
    void OnUpdate();
    // A click on one of the three architecture boxes.
    void OnBoxClicked(int id);

    // Tests and tools act inside the modal run: called once the pop-up shows.
    void SetShownObserver(std::function<void(CUpdatePopUP&)> observer) {
        shownObserver = std::move(observer);
    }

    // Inputs, set by the caller before the run.
    std::wstring scopeIp;
    std::wstring pxeServerIp;
    std::wstring legacyBootFile;
    std::wstring uefiX86BootFile;
    std::wstring uefiX64BootFile;
    std::wstring legacyTftpServer;
    std::wstring uefiX86TftpServer;
    std::wstring uefiX64TftpServer;
    // On entry: the architecture is configured on the scope; on exit: its box at the last
    // press of "Update" (1 checked).
    std::int32_t legacySelected = 0;
    std::int32_t uefiX86Selected = 0;
    std::int32_t uefiX64Selected = 0;
    // The server holds no per-architecture configurations: at most one box may be checked.
    std::uint8_t singleBootOnly = 0;

    // Outputs.
    std::int32_t proceed = 0;
    std::wstring enteredPxeIp;

public slots:
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createControls();
    void showCurrentValues();
    void centreOnWorkArea();
    QRect dragArea() const;

    QImage background;
    CJpegFrame* title = nullptr;
    CJpegButton* closeButton = nullptr;
    CJpegFrame* panel = nullptr;
    CTransparentStatic* scopeText = nullptr;
    CTransparentStatic* scopeLabel = nullptr;
    CXPGroupBox* currentValues = nullptr;
    CTransparentStatic* headArch = nullptr;
    CTransparentStatic* headTftp = nullptr;
    CTransparentStatic* headBoot = nullptr;
    CTransparentStatic* rowLegacy = nullptr;
    CTransparentStatic* legacyTftp = nullptr;
    CTransparentStatic* legacyBoot = nullptr;
    CTransparentStatic* rowX86 = nullptr;
    CTransparentStatic* x86Tftp = nullptr;
    CTransparentStatic* x86Boot = nullptr;
    CTransparentStatic* rowX64 = nullptr;
    CTransparentStatic* x64Tftp = nullptr;
    CTransparentStatic* x64Boot = nullptr;
    CTransparentStatic* pxeText = nullptr;
    CIPAddressCtrl* pxeAddress = nullptr;
    CTransparentStatic* invalidLabel = nullptr;
    CTransparentStatic* choiceHeading = nullptr;
    CJpegButton* legacyBox = nullptr;
    CTransparentStatic* legacyText = nullptr;
    CJpegButton* x86Box = nullptr;
    CTransparentStatic* x86Text = nullptr;
    CJpegButton* x64Box = nullptr;
    CTransparentStatic* x64Text = nullptr;
    CTransparentStatic* legacyFile = nullptr;
    CTransparentStatic* x86File = nullptr;
    CTransparentStatic* x64File = nullptr;
    CJpegButton* updateButton = nullptr;
    CJpegButton* cancelButton = nullptr;

    std::function<void(CUpdatePopUP&)> shownObserver;
    bool initialised = false;
    controls::WindowDrag drag; // by the top band
};
