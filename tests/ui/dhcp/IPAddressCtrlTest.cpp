// The IP address control: the dotted quad it reads, what a set text fills, and typing across
// its four fields.

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "controls/IPAddressCtrl.h"

namespace {

// Types each character into whichever field has the focus, as a keyboard would.
void typeText(const QString& text) {
    // The focus is asked for again before every character, because the control moves it to another
    // field while the text is typed. One lookup before the loop would send all the characters to
    // the field that had the focus first.
    for (QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        // A failed QVERIFY leaves only this helper, so the calling test still goes on to its own
        // comparison.
        QVERIFY(focus != nullptr);
        QTest::keyClick(focus, c.toLatin1());
    }
}

// Returns what each field shows, so a blank field gives "" here, whereas Text() reads it as 0.
QStringList fieldTexts(const CIPAddressCtrl& control) {
    QStringList texts;
    for (int i = 0; i < CIPAddressCtrl::kFields; ++i) {
        texts << control.Field(i)->text();
    }
    return texts;
}

} // namespace

class IPAddressCtrlTest : public QObject {
    Q_OBJECT

private slots:
    void setTextFillsOrBlanks_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("blank");
        QTest::newRow("address") << "10.0.0.5"
                                 << "10.0.0.5" << false;
        // The numbers are read as decimal: "010" becomes 10, not octal 8, and "001" becomes 1.
        QTest::newRow("leading zeros") << "010.001.0.7"
                                       << "10.1.0.7" << false;
        QTest::newRow("all zeros") << "0.0.0.0"
                                   << "0.0.0.0" << false;
        QTest::newRow("blanks around") << " 10.1.2.3 "
                                       << "10.1.2.3" << false;
        QTest::newRow("empty") << ""
                               << "0.0.0.0" << true;
        QTest::newRow("no PXE server") << "--"
                                       << "0.0.0.0" << true;
        QTest::newRow("above 255") << "256.1.1.1"
                                   << "0.0.0.0" << true;
        QTest::newRow("three numbers") << "1.2.3"
                                       << "0.0.0.0" << true;
        QTest::newRow("five numbers") << "1.2.3.4.5"
                                      << "0.0.0.0" << true;
        QTest::newRow("empty number") << "1..3.4"
                                      << "0.0.0.0" << true;
        QTest::newRow("host name") << "pxe.example"
                                   << "0.0.0.0" << true;
        QTest::newRow("four digits") << "1000.1.1.1"
                                     << "0.0.0.0" << true;
    }
    void setTextFillsOrBlanks() {
        QFETCH(QString, given);
        QFETCH(QString, text);
        QFETCH(bool, blank);
        CIPAddressCtrl control;
        // With an address already in place, a refused text must blank the fields. If SetText
        // merely ignored it, Text() would still give 192.168.1.1.
        control.SetText(QStringLiteral("192.168.1.1")); // something to replace
        control.SetText(given);
        QCOMPARE(control.Text(), text);
        QCOMPARE(control.IsBlank(), blank);
    }

    // Fields 1 and 2 stay blank and read as 0, so "10" and "9" in the outer fields give 10.0.0.9.
    // A partly filled control does not count as blank.
    void blankFieldsCountAsZero() {
        CIPAddressCtrl control;
        QCOMPARE(control.Text(), QStringLiteral("0.0.0.0"));
        control.Field(0)->setText(QStringLiteral("10"));
        control.Field(3)->setText(QStringLiteral("9"));
        QCOMPARE(control.Text(), QStringLiteral("10.0.0.9"));
        QVERIFY(!control.IsBlank());
        control.ClearAddress();
        QVERIFY(control.IsBlank());
    }

    void typingMovesAcrossTheFields_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("fields");
        // The third digit moves on; a dot right after it is not a second move.
        QTest::newRow("full address") << "192.168.100.200" << QStringList{"192", "168", "100", "200"};
        QTest::newRow("short numbers") << "10.0.0.5" << QStringList{"10", "0", "0", "5"};
        QTest::newRow("blank moves on") << "10 1 2 3" << QStringList{"10", "1", "2", "3"};
        // The third digit completes 300, which is cut to 255, and the focus moves on. The dot is
        // ignored in the empty field 1, and 999 is cut in the same way.
        QTest::newRow("above 255") << "300.999" << QStringList{"255", "255", "", ""};
        // The a and the x vanish without ending the number: 1 and 2 join to 12, the dot moves on,
        // and 3 goes into field 1.
        QTest::newRow("letters refused") << "1a2.x3" << QStringList{"12", "3", "", ""};
        QTest::newRow("dot in an empty field") << ".7" << QStringList{"7", "", "", ""};
    }
    void typingMovesAcrossTheFields() {
        QFETCH(QString, typed);
        QFETCH(QStringList, fields);
        CIPAddressCtrl control;
        control.resize(150, 24);
        control.show();
        control.activateWindow();
        // Without an active window QApplication::focusWidget() can be null, and typeText would
        // fail on its first character.
        QVERIFY(QTest::qWaitForWindowActive(&control));
        control.SetFieldFocus(0);
        typeText(typed);
        QCOMPARE(fieldTexts(control), fields);
    }

    void backspaceAndArrowsGoToTheNeighbour() {
        CIPAddressCtrl control;
        control.resize(150, 24);
        control.show();
        control.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&control));
        control.SetText(QStringLiteral("10.20.30.40"));
        control.Field(2)->setFocus();
        // The cursor stands before the first digit with nothing selected, so Backspace has nothing
        // to delete in this field and goes to the one before it.
        control.Field(2)->home(false);
        QTest::keyClick(control.Field(2), Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget(), control.Field(1));
        // Position 2 is the end of "20", so a further Backspace or typing would go on from there.
        QCOMPARE(control.Field(1)->cursorPosition(), 2);
        QTest::keyClick(control.Field(1), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), control.Field(2));
        QTest::keyClick(control.Field(2), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), control.Field(1));
        // Crossing between fields with Backspace and the arrows must not cost a digit.
        QCOMPARE(control.Text(), QStringLiteral("10.20.30.40"));
    }

    void aWholeAddressGivenToOneFieldFillsAll() {
        // As a paste, or a screen reader setting the text of the field it found.
        CIPAddressCtrl control;
        // The text goes to the second field, yet the address fills the control from the first one.
        control.Field(1)->setText(QStringLiteral("10.0.0.9"));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(fieldTexts(control), (QStringList{"10", "0", "0", "9"}));
        // "1.2" is no whole address, so it is not spread over the fields: the dot is dropped and
        // field 0 keeps "12".
        control.Field(0)->setText(QStringLiteral("1.2"));
        QCOMPARE(control.Field(0)->text(), QStringLiteral("12"));
    }

    void fieldsAreNamedForScreenReaders() {
        CIPAddressCtrl control;
        control.SetAccessibleName(QStringLiteral("Enter PXE Server IP"));
        // The spoken number counts from 1, while the index given to Field() counts from 0.
        QCOMPARE(control.Field(0)->accessibleName(), QStringLiteral("Enter PXE Server IP, field 1 of 4"));
        QCOMPARE(control.Field(3)->accessibleName(), QStringLiteral("Enter PXE Server IP, field 4 of 4"));
    }
};

QTEST_MAIN(IPAddressCtrlTest)
#include "IPAddressCtrlTest.moc"
