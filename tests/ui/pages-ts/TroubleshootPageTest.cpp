// The troubleshoot page in the real main window, on machine descriptions: its two layouts, the
// office text, the DHCP server candidates, completion and the address check, a run and its
// results grid, the way to the summary page, the password button and the keys.

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "controls/AppMessages.h"
#include "controls/BWRA/BWRAUtils.h"
#include "controls/GridListCtrlEx.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/TransparentStatic2.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/ServerComboBox.h"
#include "ui/StatusKind.h"
#include "ui/TroubleshootSummary.h"
#include "ui/pages-ts/PagesTestSupport.h"

using namespace winmsg;
using pagetest::control;
using pagetest::exampleMachine;
using pagetest::Tool;

namespace {

// The Ethernet adapter of a machine description.
nlohmann::json ethernet(const char* address, const char* dhcpServer = nullptr) {
    // The address doubles as the friendly name and, in braces, as the adapter's name, so adapters
    // with different addresses stay distinct. DHCP counts as enabled exactly when a server is
    // given. The extra braces around the unicast entry make it an array holding one object; with
    // one pair fewer it would be a plain object.
    nlohmann::json adapter = {{"name", std::string("{") + address + "}"},
                              {"friendlyName", address},
                              {"description", "Ethernet"},
                              {"type", 6},
                              {"operStatus", 1},
                              {"ipv4Metric", 25},
                              {"dhcpEnabled", dhcpServer != nullptr},
                              {"unicast", {{{"address", address}, {"mask", "255.255.255.0"}, {"flags", 1}}}}};
    // Without a server the key is left out altogether and not written as null.
    if (dhcpServer != nullptr) {
        adapter["dhcpServer"] = dhcpServer;
    }
    return adapter;
}

// The two adapters of the login form's example: a static 10.0.0.5 and a DHCP-enabled 10.0.0.7
// whose DHCP server is 10.0.0.1.
void twoAdapters(nlohmann::json& machine) {
    // Two objects in braces become a JSON array. The DHCP adapter is put first on purpose for the
    // tests: the expected lists start with the lower addresses, so they cannot come from simply
    // copying the description's order.
    machine["adapters"] = {ethernet("10.0.0.7", "10.0.0.1"), ethernet("10.0.0.5")};
}

QRect templateRect(int id) {
    // Gives the place the dialog template assigns, in pixels, before any shift of the layout. The
    // id must exist in the template, as the result of find() is dereferenced unchecked.
    return ui::dialogUnitsToPixels(*TroubleshootPageResource().find(id));
}

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// Types into the server box as a user does.
void typeServer(CPXETroubleshootDlg& page, const QString& text) {
    // Keys go in at the cursor, so what the box holds is kept unless it is selected. An empty text
    // only gives the box the focus; tests use that after setText(), so that leaving the box
    // afterwards is a real loss of focus and starts the address check.
    auto* box = control<QComboBox>(&page, IDC_TS_SERVER);
    box->setFocus();
    QTest::keyClicks(box->lineEdit(), text);
}

// Moves the focus from the server box to the user name edit.
void leaveServerBox(CPXETroubleshootDlg& page) {
    // The address check is triggered by the box losing the focus. Events are processed afterwards
    // so that whatever was posted by it has been handled before the caller reads the status bar or
    // counts messages.
    control<QLineEdit>(&page, IDC_TS_USER)->setFocus();
    QCoreApplication::processEvents();
}

} // namespace

class TroubleshootPageTest : public QObject {
    Q_OBJECT

private slots:
    void noServerShowsTheAlertStripAndConfigure() {
        Tool tool(exampleMachine("no-server.json"));
        CPXETroubleshootDlg& page = tool.page();
        // Kind 0 is the case with no server found; it selects the layout with the alert strip,
        // where only the DHCP part of the page is of use.
        QCOMPARE(page.State().serverKind, 0);

        auto* strip = control<CJpegFrame>(&page, IDC_TS_ALERT);
        QVERIFY(strip->isVisible());
        QVERIFY(control<CJpegFrame>(&page, IDC_TS_ALERT_ICON)->isVisible());
        QCOMPARE(strip->Text(),
                 QStringLiteral("PXE troubleshooting can't be performed as Central Server/Distribution "
                                "Server is not detected in this machine"));
        QCOMPARE(strip->hadler.roundedBox, 1);
        QCOMPARE(strip->hadler.fillColour, 0xFFFFFAF5u);
        QCOMPARE(strip->hadler.borderColour, 0xFFCF7E38u);
        // Integer division: 21 / 4 is 5, so the inset is 26.
        QCOMPARE(strip->hadler.textInset, 21 + 21 / 4);

        QCOMPARE(control<CTransparentStatic2>(&page, IDC_TS_DHCP_TITLE)->text(),
                 QStringLiteral("Configure DHCP Server"));
        QCOMPARE(page.LoginButton()->text(), QStringLiteral("Configure"));
        for (int id : {IDC_TS_PXE_HEADER, IDC_TS_COMPUTER, IDC_TS_PXE_TITLE, IDC_TS_ADDRESSES,
                       IDC_TS_VIEW_DETAILS, IDC_TS_START, IDC_TS_RESULTS}) {
            QVERIFY2(!control<QWidget>(&page, id)->isVisible(), qPrintable(QString::number(id)));
        }
        // The lower block moved up by the grid's height and stays there.
        QCOMPARE(control<QWidget>(&page, IDC_TS_ALERT)->y(),
                 templateRect(IDC_TS_ALERT).y() - page.LayoutShift());
        QCOMPARE(page.LayoutShift(), control<QWidget>(&page, IDC_TS_RESULTS)->contentsRect().height());
        // Nothing was wrong enough for a status message.
        QCOMPARE(tool.statusText(), QString());
    }

    void stoppedServerKeepsTheTroubleshootingLayout() {
        Tool tool(exampleMachine(
            "demo.json", [](nlohmann::json& m) { m["services"]["FleetdeskServer"]["state"] = "stopped"; }));
        CPXETroubleshootDlg& page = tool.page();
        // An installed server counts even when it is stopped. The layout follows from its
        // presence; its state only adds the red status message.
        QCOMPARE(page.State().serverKind, 1);
        QCOMPARE(tool.statusText(),
                 QStringLiteral("Central/Distribution Server is installed but not running on this machine."));
        QCOMPARE(tool.statusBar().hadler.fillColour, 0xFFFFF0F0u);

        QVERIFY(!control<QWidget>(&page, IDC_TS_ALERT)->isVisible());
        QVERIFY(control<QWidget>(&page, IDC_TS_START)->isVisible());
        QVERIFY(control<QWidget>(&page, IDC_TS_PXE_TITLE)->isVisible());
        // The grid and "View Details" stay hidden until a run has produced results, although the
        // grid already holds its empty text.
        QVERIFY(!control<QWidget>(&page, IDC_TS_RESULTS)->isVisible());
        QVERIFY(!control<QWidget>(&page, IDC_TS_VIEW_DETAILS)->isVisible());
        QCOMPARE(control<CTransparentStatic2>(&page, IDC_TS_PXE_TITLE)->text(),
                 QStringLiteral("Troubleshoot PXE Server"));
        QCOMPARE(control<CTransparentStatic2>(&page, IDC_TS_DHCP_TITLE)->text(),
                 QStringLiteral("Troubleshoot DHCP Server"));
        QCOMPARE(page.LoginButton()->text(), QStringLiteral("Troubleshoot"));
        QCOMPARE(control<CJpegButton>(&page, IDC_TS_START)->text(), QStringLiteral("Troubleshoot"));
        // The text is read from the hidden grid, so it has to be set when the page is built and
        // not when the grid is first shown.
        QCOMPARE(control<CGridListCtrlEx>(&page, IDC_TS_RESULTS)->GetEmptyMarkupText(),
                 QStringLiteral("Click \"Start Troubleshoot\" to Troubleshoot."));
        QCOMPARE(control<CTransparentStatic2>(&page, IDC_TS_NOTE)->text(),
                 QStringLiteral(
                     "Note: DHCP Troubleshooting Applicable only for Windows 8 and above and Windows Server "
                     "2012 and above."));
    }

    void officeTexts_data() {
        // The second flag adds a distribution server to a machine that already has a central one;
        // two servers at once give the "Multiple remote offices" text instead of an office name.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("addDistribution");
        QTest::addColumn<QString>("office");
        QTest::newRow("central server") << "demo.json" << false << "Remote Office: Local Office";
        QTest::newRow("central and distribution")
            << "demo.json" << true << "Remote Office: Multiple remote offices detected!";
        QTest::newRow("distribution server")
            << "remote-office.json" << false << "Remote Office: Remote Office";
        QTest::newRow("none") << "no-server.json" << false << "Remote Ofiice Not Detected.";
    }

    void officeTexts() {
        QFETCH(QString, file);
        QFETCH(bool, addDistribution);
        QFETCH(QString, office);
        Tool tool(exampleMachine(qPrintable(file), [&](nlohmann::json& m) {
            if (addDistribution) {
                // The double braces make an object with the single key "state". Assigning through
                // the service's name creates the entry when it is not there yet.
                m["services"]["Corvane Vantor - Distribution Server"] = {{"state", "running"}};
            }
        }));
        QCOMPARE(tool.officeText(), office);
        // The log starts only after the window's constructor has returned, so the one message
        // counted here is delivered later than that. A second one would mean the text is set
        // twice.
        QCOMPARE(tool.messages.count(UWM_SET_OFFICE_TEXT), 1);
    }

    void serverCandidatesAndAddressLabel_data() {
        QTest::addColumn<bool>("noAdapters");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("label");
        QTest::newRow("static and DHCP-enabled")
            << false << QStringList{"10.0.0.1", "10.0.0.5"} << "PXE Server IP address: 10.0.0.5, 10.0.0.7 ";
        QTest::newRow("no adapters") << true << QStringList{} << "PXE Server IP address: ";
    }

    void serverCandidatesAndAddressLabel() {
        QFETCH(bool, noAdapters);
        QFETCH(QStringList, entries);
        QFETCH(QString, label);
        Tool tool(exampleMachine("demo.json", [&](nlohmann::json& m) {
            if (noAdapters) {
                // An explicit empty array keeps the key's type; empty braces would store null.
                m["adapters"] = nlohmann::json::array();
            } else {
                twoAdapters(m);
            }
        }));
        CPXETroubleshootDlg& page = tool.page();
        auto* box = control<QComboBox>(&page, IDC_TS_SERVER);
        QStringList listed;
        for (int i = 0; i < box->count(); ++i) {
            listed << box->itemText(i);
        }
        QCOMPARE(listed, entries);
        // Candidates are only offered: the box starts empty and nothing is chosen for the user.
        QCOMPARE(box->currentText(), QString());
        QCOMPARE(control<CTransparentStatic2>(&page, IDC_TS_ADDRESSES)->text(), label);
    }

    // Each address goes after the entries that sort before or with it, letter case aside.
    void serverBoxKeepsItsEntriesSorted_data() {
        // The places are what AddString returns at the moment of each insertion; later insertions
        // can move an entry, so they need not match the final order.
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QList<int>>("places");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("ascending") << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"} << QList<int>{0, 1, 2}
                                   << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        QTest::newRow("descending") << QStringList{"c", "b", "a"} << QList<int>{0, 0, 0}
                                    << QStringList{"a", "b", "c"};
        // Traced: b goes to 0; A sorts before b, so 0; a equals A and goes behind it, so 1, giving
        // A, a, b; B equals b and goes to the end, 3. Equal entries keep the order in which they
        // were added, and none is dropped as a duplicate.
        QTest::newRow("after its equals")
            << QStringList{"b", "A", "a", "B"} << QList<int>{0, 0, 1, 3} << QStringList{"A", "a", "b", "B"};
        QTest::newRow("text order") << QStringList{"10.0.0.9", "10.0.0.10", "10.0.0.1"} << QList<int>{0, 0, 0}
                                    << QStringList{"10.0.0.1", "10.0.0.10", "10.0.0.9"};
    }

    void serverBoxKeepsItsEntriesSorted() {
        QFETCH(QStringList, added);
        QFETCH(QList<int>, places);
        QFETCH(QStringList, entries);
        // The box is tested alone, with no window or machine, so it holds nothing but what is
        // added here.
        CServerComboBox box;
        QList<int> placed;
        for (const QString& text : added) {
            placed << box.AddString(text);
        }
        QStringList listed;
        for (int i = 0; i < box.count(); ++i) {
            listed << box.itemText(i);
        }
        QCOMPARE(placed, places);
        QCOMPARE(listed, entries);
    }

    void completionAndAddressCheck() {
        Tool tool(exampleMachine("demo.json", twoAdapters));
        CPXETroubleshootDlg& page = tool.page();
        auto* box = control<QComboBox>(&page, IDC_TS_SERVER);
        QLineEdit* edit = box->lineEdit();

        // Typed text completes from the list; the remainder is selected and typing replaces it.
        typeServer(page, QStringLiteral("10."));
        QCOMPARE(edit->text(), QStringLiteral("10.0.0.1"));
        QCOMPARE(edit->selectedText(), QStringLiteral("0.0.1"));
        // The key replaces the selected remainder, giving "10.x". No entry starts with that, so
        // nothing is filled in or selected and the cursor stands at the end, position 4.
        QTest::keyClicks(edit, QStringLiteral("x"));
        QCOMPARE(edit->text(), QStringLiteral("10.x"));
        QCOMPARE(edit->selectedText(), QString());
        QCOMPARE(edit->cursorPosition(), 4);

        // Leaving the box with no address shows the red message; a corrected one hides it.
        edit->clear();
        typeServer(page, QStringLiteral("10.0.0.300"));
        leaveServerBox(page);
        QCOMPARE(tool.statusText(), QStringLiteral("Invalid DHCP Server IP Address"));
        QCOMPARE(tool.statusBar().hadler.fillColour, 0xFFFFF0F0u);
        // The text is set directly, and the empty typeServer() call puts the focus back in the box
        // so that leaving it runs the check again.
        edit->setText(QStringLiteral("10.0.0.5"));
        typeServer(page, QString());
        leaveServerBox(page);
        QCOMPARE(tool.statusText(), QString());
        // An empty box is not checked.
        QCOMPARE(tool.messages.count(UWM_STATUS_MESSAGE), 2);
        edit->clear();
        typeServer(page, QString());
        leaveServerBox(page);
        QCOMPARE(tool.messages.count(UWM_STATUS_MESSAGE), 2);
    }

    void addressCheck_data() {
        // Only a full dotted IPv4 address is valid. "10.0.1" matters because the classic inet_aton
        // reading accepts short forms, and the trailing blank because it shows that the text is
        // not trimmed before the check.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << "192.168.50.1" << true;
        QTest::newRow("host name") << "dhcp.example.org" << false;
        QTest::newRow("IPv6") << "::1" << false;
        QTest::newRow("three parts") << "10.0.1" << false;
        QTest::newRow("blank after") << "10.0.0.1 " << false;
        // 255 is as many characters as the box takes, so the text reaches the check uncut.
        QTest::newRow("longer than any address") << QString(255, QLatin1Char('1')) << false;
    }

    void addressCheck() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        Tool tool(exampleMachine("demo.json"));
        CPXETroubleshootDlg& page = tool.page();
        auto* box = control<QComboBox>(&page, IDC_TS_SERVER);
        // Set and not typed, so that completion cannot change the text under test.
        box->lineEdit()->setText(text);
        typeServer(page, QString());
        leaveServerBox(page);
        QCOMPARE(tool.statusText(), valid ? QString() : QStringLiteral("Invalid DHCP Server IP Address"));
        // The page passes on what the box holds, whatever the check said.
        QCOMPARE(page.DhcpServerText(), text);
    }

    void loginFieldsTakeAtMost255Characters() {
        Tool tool(exampleMachine("demo.json"));
        CPXETroubleshootDlg& page = tool.page();
        // Longer than the limit on purpose: setText() on a line edit cuts the text to its maximum
        // length, so 300 characters become 255.
        const QString longText(300, QLatin1Char('a'));
        for (QLineEdit* edit :
             {control<QComboBox>(&page, IDC_TS_SERVER)->lineEdit(), control<QLineEdit>(&page, IDC_TS_USER),
              control<QLineEdit>(&page, IDC_TS_PASSWORD)}) {
            edit->setFocus();
            edit->setText(longText);
            QCOMPARE(edit->text().size(), 255);
        }
        // The page's getter must return the cut text as well, not just the edit.
        QCOMPARE(page.UserNameText().size(), 255);
    }

    void runFillsTheGridAndMovesTheBlockOnce() {
        Tool tool(exampleMachine("demo-findings.json"));
        CPXETroubleshootDlg& page = tool.page();
        auto* grid = control<CGridListCtrlEx>(&page, IDC_TS_RESULTS);
        auto* group = control<QWidget>(&page, IDC_TS_DHCP_GROUP);
        // Taken before the first run, while the lower block is still moved up by the shift. The
        // comparisons in the loop are all made against this value.
        const int before = group->y();
        QCOMPARE(before, templateRect(IDC_TS_DHCP_GROUP).y() - page.LayoutShift());
        // Here the shift covers more than the grid's own height, unlike the layout without a
        // server, where the two are equal.
        QVERIFY(page.LayoutShift() > grid->contentsRect().height());

        // The second run is what proves that the block moves once: if each run moved it, it would
        // stand at before + 2 x shift the second time.
        for (int run = 1; run <= 2; ++run) {
            QTest::mouseClick(control<QWidget>(&page, IDC_TS_START), Qt::LeftButton);
            QVERIFY(grid->isVisible());
            QVERIFY(control<QWidget>(&page, IDC_TS_VIEW_DETAILS)->isVisible());
            // The block sits where the template puts it, after the first run and after the second.
            QCOMPARE(group->y(), before + page.LayoutShift());
            QCOMPARE(group->geometry(), templateRect(IDC_TS_DHCP_GROUP));
            QCOMPARE(control<QWidget>(&page, IDC_TS_LOGIN)->geometry(), templateRect(IDC_TS_LOGIN));

            QCOMPARE(grid->GetItemCount(), 4);
            QCOMPARE(grid->GetColumnCount(), 4); // the hidden label column and three
            const QStringList names{"PXE Server", "Antivirus", "Firewall", "PXE Media"};
            for (int row = 0; row < 4; ++row) {
                const ResultRow& result = page.State().resultRows[static_cast<std::size_t>(row)];
                QCOMPARE(grid->GetItemText(row, 1), names[row]);
                QCOMPARE(grid->GetItemText(row, 2), QString::fromStdWString(result.status));
                QCOMPARE(grid->GetItemText(row, 3), QString::fromStdWString(result.remarks));
                // Each row carries its own number as item data, in the same order as the entries
                // of the summary page.
                QCOMPARE(grid->GetItemData(row), std::intptr_t{row});
                // The status column's picture index is the severity itself, so the order of the
                // image list must follow the severity values. The name column has no picture,
                // which reads as -1.
                QCOMPARE(grid->GetCellImage(row, 2), result.severity);
                QCOMPARE(grid->GetCellImage(row, 1), -1);
            }
        }
        // This machine's findings: the port is taken, antivirus and firewall warn or fail.
        QCOMPARE(grid->GetCellImage(0, 2), 2);
        QCOMPARE(grid->GetCellImage(1, 2), 3);
        QCOMPARE(grid->GetCellImage(2, 2), 2);
        QCOMPARE(grid->GetImageList().GetImageCount(), 6);
    }

    void rowClickAndViewDetailsOpenTheSummary() {
        Tool tool(exampleMachine("demo-findings.json"));
        CPXETroubleshootDlg& page = tool.page();
        QTest::mouseClick(control<QWidget>(&page, IDC_TS_START), Qt::LeftButton);
        auto* grid = control<CGridListCtrlEx>(&page, IDC_TS_RESULTS);

        // Below the last row: nothing.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, grid->viewport()->height() - 2));
        // Gives a message posted by mistake the chance to arrive; without it the two checks that
        // nothing happened could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(tool.window().currentPage, 1);
        QCOMPARE(tool.messages.count(UWM_SHOW_SUMMARY), 0);

        // Row 2 is the Firewall check. The click lands on the status cell and not on the name, so
        // the row opens from there too.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(2, 1)).center());
        QTRY_COMPARE_WITH_TIMEOUT(tool.window().currentPage, 3, 2000);
        // Fetched only now, since the page does not exist before it is first opened. The same
        // pointer is used again after going home: the page is kept, and its count goes on from 1
        // to 2.
        CTroubleshootSummary* summary = tool.summary();
        QVERIFY(summary != nullptr && summary->isVisible());
        QCOMPARE(control<QListWidget>(summary, IDC_SUM_CHECKS)->currentRow(), 2);
        QCOMPARE(summary->PopulationCount(), 1);

        // Home, then "View Details": the first check.
        QTest::mouseClick(control<QWidget>(summary, IDC_SUM_HOME_TEXT), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tool.window().currentPage, 1, 2000);
        QTest::mouseClick(control<QWidget>(&page, IDC_TS_VIEW_DETAILS), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tool.window().currentPage, 3, 2000);
        QCOMPARE(control<QListWidget>(summary, IDC_SUM_CHECKS)->currentRow(), 0);
        QCOMPARE(summary->PopulationCount(), 2);
    }

    void passwordButton() {
        Tool tool(exampleMachine("demo.json"));
        CPXETroubleshootDlg& page = tool.page();
        auto* password = control<QLineEdit>(&page, IDC_TS_PASSWORD);
        auto* button = control<CJpegButton>(&page, IDC_TS_SHOW_PASSWORD);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // 0x2022 is the Unicode bullet. The hint is asked with the edit as the widget, so a style
        // set for this edit alone is taken into account.
        QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
                 0x2022);
        QCOMPARE(button->accessibleName(), QStringLiteral("Show password"));

        // An empty password: neither the mask nor the picture changes.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(button->accessibleName(), QStringLiteral("Show password"));
        // Taken after the first click and not before it, so the three pictures compared here all
        // show a button that has just been clicked. Only the change between showing and hiding may
        // make them differ.
        const QImage masked = button->grab().toImage();

        password->setText(QStringLiteral("s3cret"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(button->accessibleName(), QStringLiteral("Hide password"));
        QVERIFY(button->grab().toImage() != masked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(button->grab().toImage(), masked);

        // Back to the login form, the password is emptied; the other fields stay.
        control<QLineEdit>(&page, IDC_TS_USER)->setText(QStringLiteral("quillon/john1200"));
        // Returning to the form must empty the password and nothing else, so the user name is set
        // first and has to survive.
        page.ShowLoginForm();
        QCOMPARE(password->text(), QString());
        QCOMPARE(page.UserNameText(), QStringLiteral("quillon/john1200"));
    }

    void enterAsksToConnectAndEscapeDoesNothing() {
        Tool tool(exampleMachine("demo.json"));
        CPXETroubleshootDlg& page = tool.page();
        auto* user = control<QLineEdit>(&page, IDC_TS_USER);
        user->setFocus();
        // Return in a field has the same effect as the button: it sends the request to connect.
        // The test counts the request and does not look at its outcome.
        QTest::keyClick(user, Qt::Key_Return);
        QCOMPARE(tool.messages.count(UWM_CONNECT_DHCP), 1);
        // Escape closes a dialog by default, so it is tried in a plain edit and in the combo box's
        // edit. The window must stay open and no further request may be sent.
        QTest::keyClick(user, Qt::Key_Escape);
        QTest::keyClick(control<QComboBox>(&page, IDC_TS_SERVER)->lineEdit(), Qt::Key_Escape);
        QVERIFY(tool.window().isVisible());
        QCOMPARE(tool.messages.count(UWM_CONNECT_DHCP), 1);
        // The Login button asks too.
        QTest::mouseClick(page.LoginButton(), Qt::LeftButton);
        QCOMPARE(tool.messages.count(UWM_CONNECT_DHCP), 2);
    }

    void dhcpSummaryShowsWhatTheMainWindowHolds() {
        Tool tool(exampleMachine("demo.json"));
        CPXETroubleshootDlg& page = tool.page();
        CBWRPXEConfiguratorDlg& window = tool.window();
        // The session is filled in by hand, so no DHCP server has to be reached. The three counts
        // are 3 fully, 1 partially and 12 not configured; they differ so that labels that were
        // mixed up would fail.
        window.Session().Engine().dhcpServerIp = L"10.0.0.1";
        window.Session().Engine().pxeIp = L"10.0.0.5";
        window.Session().Show(L"quillon/john1200", {}, ScopeCounts{3, 1, 12});
        // The message carries the main window's address, and the page takes the values from that
        // window. It is posted, so it is handled only when events run: the session must be filled
        // before that, and the wait on the next line is needed before the labels are read.
        PostMessage(&page, UWM_DHCP_SUMMARY, reinterpret_cast<WPARAM>(&window), 0);
        QTRY_VERIFY_WITH_TIMEOUT(control<QWidget>(&page, IDC_TS_VIEW_SCOPES)->isVisible(), 2000);

        auto text = [&](int id) { return control<CTransparentStatic2>(&page, id)->text(); };
        QCOMPARE(text(IDC_TS_SUMMARY_USER), QStringLiteral("User: quillon/john1200"));
        QCOMPARE(text(IDC_TS_SUMMARY_SERVER), QStringLiteral("DHCP IP Address: 10.0.0.1"));
        // The two blanks after the colon are part of the label's text.
        QCOMPARE(text(IDC_TS_SUMMARY_PXE), QStringLiteral("PXE Server IP address:  10.0.0.5"));
        QCOMPARE(text(IDC_TS_FULLY_COUNT), QStringLiteral("3"));
        QCOMPARE(text(IDC_TS_PARTIALLY_COUNT), QStringLiteral("1"));
        QCOMPARE(text(IDC_TS_NOT_COUNT), QStringLiteral("12"));
        // The login form and the summary share the same area, so the form's controls have to be
        // hidden while the summary is shown.
        for (int id : {IDC_TS_NOTE, IDC_TS_SERVER_LABEL, IDC_TS_SERVER, IDC_TS_USER, IDC_TS_PASSWORD,
                       IDC_TS_LOGIN, IDC_TS_SHOW_PASSWORD}) {
            QVERIFY2(!control<QWidget>(&page, id)->isVisible(), qPrintable(QString::number(id)));
        }

        // "(Change)" brings the login form back; "View Scope List" asks for the scope list.
        QTest::mouseClick(control<QWidget>(&page, IDC_TS_VIEW_SCOPES), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tool.messages.count(UWM_SHOW_SCOPE_LIST), 1, 2000);
        // The request for the scope list may have changed the page, so the troubleshoot page is
        // brought back before its "(Change)" control is clicked.
        tool.window().PageHost()->ShowPage(PageTroubleshoot);
        QTest::mouseClick(control<QWidget>(&page, IDC_TS_CHANGE), Qt::LeftButton);
        QVERIFY(control<QWidget>(&page, IDC_TS_SERVER)->isVisible());
        QVERIFY(!control<QWidget>(&page, IDC_TS_SUMMARY_SERVER)->isVisible());
    }

    // A screen too narrow for the page: on the display change the page shrinks to it with its
    // controls, as the scope list page and the main window do; its height fits and stays.
    void displayChangeRescalesThePage() {
        Tool tool(exampleMachine("demo.json"));
        CPXETroubleshootDlg& page = tool.page();
        QWidget* group = control<QWidget>(&page, IDC_TS_DHCP_GROUP);
        const QSize before = page.size();
        const QRect groupBefore = group->geometry();
        // The factor computed below starts from this width; if the template changes, both have to
        // change.
        QCOMPARE(before.width(), 801);

        // Replaces the 1024 x 768 screen the window was built on. Tool's destructor clears the
        // provider, so the narrow screen does not reach the next test.
        bwra::SetScreenGeometryProvider([] {
            return bwra::ScreenGeometry{QRect(0, 0, 800, 1024), QRect(0, 0, 800, 1024)};
        });
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        // The real screen does not change, so its signal is sent by hand. The size comes from the
        // provider above and not from the signal's argument, which is the old geometry.
        emit screen->geometryChanged(screen->geometry());

        // 801 + 10 > 800: factor 800 / 811 across, none down.
        const float fx = 1.0f - static_cast<float>(811 - 800) / 811.0f;
        QCOMPARE(page.size(),
                 QSize(static_cast<int>(static_cast<float>(before.width()) * fx), before.height()));
        QCOMPARE(group->geometry(),
                 QRect(static_cast<int>(static_cast<float>(groupBefore.x()) * fx), groupBefore.y(),
                       static_cast<int>(static_cast<float>(groupBefore.width()) * fx), groupBefore.height()));
    }

    void everyShownControlHasAnAccessibleName() {
        Tool tool(exampleMachine("demo-findings.json"));
        CPXETroubleshootDlg& page = tool.page();
        // The run comes first so that the results grid and "View Details" are visible and get
        // checked too.
        QTest::mouseClick(control<QWidget>(&page, IDC_TS_START), Qt::LeftButton);
        for (QWidget* child : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden children are skipped, as parts of the page that belong to another layout or
            // state need no name at this moment.
            if (child->isVisible()) {
                QVERIFY2(!accessibleName(child).isEmpty(), qPrintable(child->objectName()));
            }
        }
        // The label's text ends with a blank, which its accessible name leaves out, hence the
        // trim.
        QCOMPARE(accessibleName(control<QWidget>(&page, IDC_TS_ADDRESSES)),
                 control<CTransparentStatic2>(&page, IDC_TS_ADDRESSES)->text().trimmed());
        QCOMPARE(accessibleName(control<QWidget>(&page, IDC_TS_VIEW_DETAILS)),
                 QStringLiteral("View Details"));
        // The example is given as the description, so a screen reader can offer it in addition to
        // the field's name.
        QCOMPARE(control<QLineEdit>(&page, IDC_TS_USER)->accessibleDescription(),
                 QStringLiteral("Eg: quillon/john1200"));
    }
};

QTEST_MAIN(TroubleshootPageTest)
#include "TroubleshootPageTest.moc"
