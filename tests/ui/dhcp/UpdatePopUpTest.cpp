// The update pop-up: the current values it shows, the validation of "Update", the single boot
// choice, and every way it closes.

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controls/BWRA/BWRAUtils.h"
#include "controls/IPAddressCtrl.h"
#include "controls/JpegButton.h"
#include "controls/TransparentStatic.h"
#include "ui/UpdatePopUP.h"
#include "ui/dhcp/DhcpTestSupport.h"
#include "ui/window/WindowTestSupport.h"

using dhcptest::control;

namespace {

const QColor kGreen(111, 189, 132);
const QColor kRed(206, 51, 51);

// One shown value: its text and colour.
struct Value {
    QString text;
    QColor colour;
    bool operator==(const Value&) const = default;
};

// Reads the colour the label was given, not the pixels on the screen.
Value value(const CUpdatePopUP& popUp, int id) {
    const auto* label = control<CTransparentStatic>(&popUp, id);
    return {label->text(), label->textColour};
}

bool checked(const CUpdatePopUP& popUp, int id) {
    return control<CJpegButton>(&popUp, id)->isChecked();
}

void click(const CUpdatePopUP& popUp, int id) {
    QTest::mouseClick(control<QWidget>(&popUp, id), Qt::LeftButton);
}

// A pop-up for a scope configured for legacy and UEFI x64; UEFI x86 has only a TFTP server.
void fillTypicalScope(CUpdatePopUP& popUp) {
    popUp.scopeIp = L"10.0.3.0";
    popUp.pxeServerIp = L"10.0.0.5";
    popUp.legacyBootFile = L"boot\\pxeboot.n12";
    popUp.uefiX86BootFile = L"";
    popUp.uefiX64BootFile = L"EFI\\Boot\\bootx64.efi";
    popUp.legacyTftpServer = L"10.0.0.5";
    popUp.uefiX86TftpServer = L"10.0.0.5";
    popUp.uefiX64TftpServer = L"10.0.0.9";
    popUp.legacySelected = 1;
    popUp.uefiX86Selected = 0;
    popUp.uefiX64Selected = 1;
}

// Runs the pop-up modally with `act` inside the run; false when the run did not end.
bool run(CUpdatePopUP& popUp, const std::function<void(CUpdatePopUP&)>& act) {
    bool ended = false;
    popUp.SetShownObserver([&](CUpdatePopUP& shown) {
        act(shown);
        if (shown.isVisible()) {
            // Whatever the test left open ends here, so a failure cannot hang the suite.
            QTimer::singleShot(0, &shown, [&shown] { shown.done(99); });
        }
    });
    // 99 is reserved for the forced end, so no regular way of closing may use it as its result.
    const int result = popUp.DoModal();
    ended = result != 99;
    return ended;
}

} // namespace

class UpdatePopUpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { workspace.enter(); }

    // The two groups of file names differ in source: the _BOOT labels show what the scope holds,
    // the _FILE labels the names offered for each architecture.
    void currentValuesShowWhatTheScopeHolds() {
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        run(popUp, [](CUpdatePopUP& shown) {
            QCOMPARE(value(shown, IDC_POPUP_SCOPE).text, QStringLiteral("10.0.3.0"));
            QCOMPARE(value(shown, IDC_POPUP_SCOPE_TEXT).text, QStringLiteral("Selected Scope IP: "));
            // Configured architectures start checked, their boot files green.
            QVERIFY(checked(shown, IDC_POPUP_LEGACY));
            QVERIFY(!checked(shown, IDC_POPUP_X86));
            QVERIFY(checked(shown, IDC_POPUP_X64));
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_BOOT), (Value{"boot\\pxeboot.n12", kGreen}));
            // The empty boot file is shown as "--" in red, not as an empty label.
            QCOMPARE(value(shown, IDC_POPUP_X86_BOOT), (Value{"--", kRed}));
            QCOMPARE(value(shown, IDC_POPUP_X64_BOOT), (Value{"EFI\\Boot\\bootx64.efi", kGreen}));
            // A TFTP server is green exactly when it is the PXE server.
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_TFTP), (Value{"10.0.0.5", kGreen}));
            QCOMPARE(value(shown, IDC_POPUP_X86_TFTP), (Value{"10.0.0.5", kGreen}));
            QCOMPARE(value(shown, IDC_POPUP_X64_TFTP), (Value{"10.0.0.9", kRed}));
            QCOMPARE(control<CIPAddressCtrl>(&shown, IDC_POPUP_PXE)->Text(), QStringLiteral("10.0.0.5"));
            QVERIFY(!control<QWidget>(&shown, IDC_POPUP_INVALID)->isVisible());
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_FILE), (Value{"boot\\pxeboot.n12", kGreen}));
            // Green and filled in although the scope has no x86 boot file, so this label does not
            // follow the scope's value.
            QCOMPARE(value(shown, IDC_POPUP_X86_FILE), (Value{"EFI\\Boot\\bootia32.efi", kGreen}));
            QCOMPARE(value(shown, IDC_POPUP_X64_FILE), (Value{"EFI\\Boot\\bootx64.efi", kGreen}));
            shown.OnCancel();
        });
    }

    void withoutPxeServerEveryTftpServerIsRed() {
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        popUp.pxeServerIp = L"--";
        popUp.uefiX64TftpServer = L"";
        popUp.uefiX86TftpServer = L"--";
        run(popUp, [](CUpdatePopUP& shown) {
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_TFTP), (Value{"10.0.0.5", kRed}));
            QCOMPARE(value(shown, IDC_POPUP_X64_TFTP), (Value{"--", kRed}));
            // "--" shows the address control blank.
            QVERIFY(control<CIPAddressCtrl>(&shown, IDC_POPUP_PXE)->IsBlank());
            shown.OnCancel();
        });
        // An empty PXE server must count as missing in the same way as "--".
        CUpdatePopUP empty;
        fillTypicalScope(empty);
        empty.pxeServerIp = L"";
        run(empty, [](CUpdatePopUP& shown) {
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_TFTP), (Value{"10.0.0.5", kRed}));
            QCOMPARE(value(shown, IDC_POPUP_X86_TFTP), (Value{"10.0.0.5", kRed}));
            shown.OnCancel();
        });
    }

    // Legacy and x64 are both configured. Under the single boot rule only legacy, the first, is
    // checked and shown, and the other rows read "--" even where the scope has values, such as the
    // x86 TFTP server 10.0.0.5.
    void singleBootShowsOnlyTheFirstConfiguredArchitecture() {
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        popUp.singleBootOnly = 1;
        run(popUp, [](CUpdatePopUP& shown) {
            QVERIFY(checked(shown, IDC_POPUP_LEGACY));
            QVERIFY(!checked(shown, IDC_POPUP_X64));
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_BOOT), (Value{"boot\\pxeboot.n12", kGreen}));
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_TFTP), (Value{"10.0.0.5", kGreen}));
            for (int id : {IDC_POPUP_X86_BOOT, IDC_POPUP_X86_TFTP, IDC_POPUP_X64_BOOT, IDC_POPUP_X64_TFTP}) {
                QCOMPARE(value(shown, id).text, QStringLiteral("--"));
            }
            shown.OnCancel();
        });

        // Nothing configured: the legacy row in red, as it is (an empty value stays empty).
        CUpdatePopUP none;
        none.singleBootOnly = 1;
        none.legacyTftpServer = L"10.0.0.7";
        run(none, [](CUpdatePopUP& shown) {
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_BOOT), (Value{"", kRed}));
            QCOMPARE(value(shown, IDC_POPUP_LEGACY_TFTP), (Value{"10.0.0.7", kRed}));
            QCOMPARE(value(shown, IDC_POPUP_X86_BOOT).text, QStringLiteral("--"));
            QVERIFY(!checked(shown, IDC_POPUP_LEGACY));
            shown.OnCancel();
        });
    }

    void singleBootKeepsOneBoxChecked() {
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        popUp.singleBootOnly = 1;
        run(popUp, [](CUpdatePopUP& shown) {
            QVERIFY(checked(shown, IDC_POPUP_LEGACY));
            // Checking a box clears the one checked before: legacy gives way to x64, and x64 then
            // to x86.
            click(shown, IDC_POPUP_X64);
            QVERIFY(checked(shown, IDC_POPUP_X64));
            QVERIFY(!checked(shown, IDC_POPUP_LEGACY));
            click(shown, IDC_POPUP_X86);
            QVERIFY(checked(shown, IDC_POPUP_X86));
            QVERIFY(!checked(shown, IDC_POPUP_X64));
            // Unchecking changes nothing else.
            click(shown, IDC_POPUP_X86);
            // All three boxes may end up unchecked. The rule limits the choice to one box but does
            // not force one.
            QVERIFY(!checked(shown, IDC_POPUP_X86) && !checked(shown, IDC_POPUP_X64) &&
                    !checked(shown, IDC_POPUP_LEGACY));
            shown.OnCancel();
        });
        // Without the single boot rule the boxes are independent.
        CUpdatePopUP multi;
        fillTypicalScope(multi);
        run(multi, [](CUpdatePopUP& shown) {
            // x86 joins legacy and x64, which were checked from the start, so all three are
            // checked together.
            click(shown, IDC_POPUP_X86);
            QVERIFY(checked(shown, IDC_POPUP_LEGACY) && checked(shown, IDC_POPUP_X86) &&
                    checked(shown, IDC_POPUP_X64));
            shown.OnCancel();
        });
    }

    // No box is checked here either. If the address were not examined first, the warning that
    // noBoxCheckedWarns() expects would come up instead of the label.
    void blankAddressIsRefusedBeforeAnyQuestion() {
        CUpdatePopUP popUp;
        popUp.pxeServerIp = L"--";
        dhcptest::SeenBox seen;
        // run() must return false: the pop-up refuses to close and is ended from outside.
        QVERIFY(!run(popUp, [&seen](CUpdatePopUP& shown) {
            // Armed although no box is expected. That `seen.shown` stays false is the proof that
            // none came up.
            dhcptest::answerNextMessageBox(QMessageBox::Ok, &seen, 300);
            click(shown, IDC_POPUP_UPDATE);
            // Keeps the event loop running for a while, so anything the click left queued is
            // handled before the checks.
            QTest::qWait(400);
            QVERIFY(shown.isVisible());
            QVERIFY(control<QWidget>(&shown, IDC_POPUP_INVALID)->isVisible());
            QCOMPARE(control<CTransparentStatic>(&shown, IDC_POPUP_INVALID)->text(),
                     QStringLiteral("Invalid IP Address."));
            // The focus goes to the first address field, so the user can type the correction at
            // once.
            QCOMPARE(QApplication::focusWidget(), control<CIPAddressCtrl>(&shown, IDC_POPUP_PXE)->Field(0));
            // An all-zero address reads the same and is refused the same way; the label stays.
            control<CIPAddressCtrl>(&shown, IDC_POPUP_PXE)->SetText(QStringLiteral("0.0.0.0"));
            click(shown, IDC_POPUP_UPDATE);
            QVERIFY(control<QWidget>(&shown, IDC_POPUP_INVALID)->isVisible());
        }));
        QVERIFY(!seen.shown);
        QCOMPARE(popUp.proceed, 0);
        // The entered address is stored even though it was refused, with the blank fields read as
        // zeros. `enteredPxeIp` therefore means something only when `proceed` is 1.
        QCOMPARE(popUp.enteredPxeIp, std::wstring(L"0.0.0.0"));
    }

    void noBoxCheckedWarns() {
        CUpdatePopUP popUp;
        popUp.pxeServerIp = L"10.0.0.5";
        dhcptest::SeenBox seen;
        run(popUp, [&seen](CUpdatePopUP& shown) {
            // The answer must be arranged before the click, because the click does not return
            // while the message box is open.
            dhcptest::answerNextMessageBox(QMessageBox::Ok, &seen);
            click(shown, IDC_POPUP_UPDATE);
            // The warning only stops the update; the pop-up stays open so that a box can be
            // checked.
            QVERIFY(shown.isVisible());
        });
        QVERIFY(seen.shown);
        QCOMPARE(seen.text,
                 QStringLiteral("Select at least one the boot configurations checkbox to update."));
        QCOMPARE(seen.title, QStringLiteral("PXE Troubleshooting Tool"));
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(popUp.proceed, 0);
    }

    // Two rounds in one run: "No" must leave the pop-up and its choices as they were, and "Yes"
    // must take over what was changed in between.
    void noKeepsThePopUpOpenAndYesProceeds() {
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        dhcptest::SeenBox no;
        dhcptest::SeenBox yes;
        QVERIFY(run(popUp, [&](CUpdatePopUP& shown) {
            dhcptest::answerNextMessageBox(QMessageBox::No, &no);
            click(shown, IDC_POPUP_UPDATE);
            QVERIFY(shown.isVisible());
            // After "No" the boxes keep their state, so the next "Update" starts from the same
            // choice.
            QVERIFY(checked(shown, IDC_POPUP_LEGACY) && checked(shown, IDC_POPUP_X64));

            click(shown, IDC_POPUP_LEGACY); // now only UEFI x64
            control<CIPAddressCtrl>(&shown, IDC_POPUP_PXE)->SetText(QStringLiteral("10.0.0.8"));
            dhcptest::answerNextMessageBox(QMessageBox::Yes, &yes);
            // "Yes" hides the pop-up, so run() sets no forced end and returns true.
            click(shown, IDC_POPUP_UPDATE);
        }));
        QCOMPARE(no.text,
                 QStringLiteral(
                     "The Selected values will be updated in the DHCP Server. Are you sure to proceed?"));
        QCOMPARE(no.icon, QMessageBox::Information);
        QCOMPARE(no.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(yes.shown);
        QVERIFY(!popUp.isVisible());
        QCOMPARE(popUp.proceed, 1);
        QCOMPARE(popUp.legacySelected, 0);
        QCOMPARE(popUp.uefiX86Selected, 0);
        QCOMPARE(popUp.uefiX64Selected, 1);
        QCOMPARE(popUp.enteredPxeIp, std::wstring(L"10.0.0.8"));
    }

    // The numbers select the branch of the switch below; 4, "Enter on a box", is its default
    // branch.
    void everyOtherWayOutWritesNothing_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("close button") << 1;
        QTest::newRow("Enter in the address") << 2;
        QTest::newRow("Escape") << 3;
        QTest::newRow("Enter on a box") << 4;
    }
    void everyOtherWayOutWritesNothing() {
        QFETCH(int, way);
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        // True here means that each way closes the pop-up by itself, without the forced end.
        QVERIFY(run(popUp, [way](CUpdatePopUP& shown) {
            // The keyboard cases depend on the focus, which needs an active window.
            QVERIFY(QTest::qWaitForWindowActive(&shown));
            auto* address = control<CIPAddressCtrl>(&shown, IDC_POPUP_PXE);
            switch (way) {
            case 0:
                click(shown, IDC_POPUP_CANCEL);
                break;
            case 1:
                click(shown, IDC_POPUP_CLOSE);
                break;
            case 2:
                address->SetFieldFocus(1);
                // Return in an address field closes the pop-up like Cancel. It must not press
                // "Update", or `proceed` could become 1.
                QTest::keyClick(address->Field(1), Qt::Key_Return);
                break;
            case 3:
                address->SetFieldFocus(1);
                QTest::keyClick(address->Field(1), Qt::Key_Escape);
                break;
            default:
                control<QWidget>(&shown, IDC_POPUP_X86)->setFocus();
                // Key_Enter is the key on the number pad, while the address case uses Key_Return,
                // so both codes are covered.
                QTest::keyClick(control<QWidget>(&shown, IDC_POPUP_X86), Qt::Key_Enter);
                break;
            }
        }));
        QVERIFY(!popUp.isVisible());
        QCOMPARE(popUp.proceed, 0);
    }

    void centredOnTheWorkAreaAndDraggedByItsTop() {
        // A fixed screen makes the expected position independent of the machine. The work area
        // starts at 40 and is 984 high, ending at 1024, as if a bar filled the top 40 pixels.
        bwra::SetScreenGeometryProvider([] {
            return bwra::ScreenGeometry{QRect(0, 0, 1280, 1024), QRect(0, 40, 1280, 984)};
        });
        CUpdatePopUP popUp;
        fillTypicalScope(popUp);
        run(popUp, [](CUpdatePopUP& shown) {
            const QRect frame = shown.frameGeometry();
            QCOMPARE(frame.left(), (1280 - frame.width()) / 2);
            // The top margin of the work area has to be added: a frame 500 high would stand at 40
            // + (984 - 500) / 2 = 282, while centring on the whole screen would give 262.
            QCOMPARE(frame.top(), 40 + (984 - frame.height()) / 2);

            // The band under the title drags the pop-up; lower down nothing moves.
            const QPoint start = shown.pos();
            const QPoint grab(300, 60);
            QTest::mousePress(&shown, Qt::LeftButton, {}, grab);
            // The event is built by hand so that it reports the left button as held. For a move
            // the button that caused the event is NoButton, and the held one is in the argument
            // after it.
            QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(30, 20)),
                             QPointF(shown.mapToGlobal(grab + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&shown, &move);
            QTest::mouseRelease(&shown, Qt::LeftButton, {}, grab + QPoint(30, 20));
            // The pop-up follows the mouse by exactly the distance moved, 30 to the right and 20
            // down.
            QCOMPARE(shown.pos(), start + QPoint(30, 20));

            // At height 400 the press is below the band that drags. The same move must leave the
            // pop-up where the first drag put it, at start + (30, 20), and not at twice that
            // distance.
            const QPoint low(300, 400);
            QTest::mousePress(&shown, Qt::LeftButton, {}, low);
            QMouseEvent moveLow(QEvent::MouseMove, QPointF(low + QPoint(30, 20)),
                                QPointF(shown.mapToGlobal(low + QPoint(30, 20))), Qt::NoButton,
                                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&shown, &moveLow);
            QTest::mouseRelease(&shown, Qt::LeftButton, {}, low + QPoint(30, 20));
            QCOMPARE(shown.pos(), start + QPoint(30, 20));
            shown.OnCancel();
        });
        // The provider is global and would otherwise place the pop-ups of later tests too. A
        // failed check above leaves only the lambda, so this line is still reached.
        bwra::SetScreenGeometryProvider({});
    }

private:
    // Entered once in initTestCase() and kept as a member, so it lasts for all the tests of the
    // class.
    windowtest::Workspace workspace{true};
};

QTEST_MAIN(UpdatePopUpTest)
#include "UpdatePopUpTest.moc"
