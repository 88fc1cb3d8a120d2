// The diagnostic summary page in the real main window, after a run on machine descriptions:
// each check's header, columns and rows, the empty texts, selection from code and by the user,
// and the way home.

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "controls/AppMessages.h"
#include "controls/GridItemDelegate.h"
#include "controls/GridListCtrlEx.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/XPGroupBox.h"
#include "logging/LogWrapper.h"
#include "platform/machine/DescriptionLimits.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/TroubleshootSummary.h"
#include "ui/pages-ts/PagesTestSupport.h"

using namespace winmsg;
using pagetest::control;
using pagetest::exampleMachine;
using pagetest::Tool;

namespace {

// Eight blocking rows: the machine's own rule and three more enabled rules that block inbound
// UDP, each listed once per PXE port.
void eightBlockingRows(nlohmann::json& machine) {
    // The new rules are appended after the machine's own, so the rows number (1 + 3) rules x 2
    // ports = 8 and the last one, row 7, belongs to "Block UDP 3". Tests below rely on that place.
    for (int i = 1; i <= 3; ++i) {
        machine["firewall"]["rules"].push_back({{"name", "Block UDP " + std::to_string(i)},
                                                {"enabled", true},
                                                {"action", 0},
                                                {"protocol", 17},
                                                {"direction", 1},
                                                {"profiles", 7},
                                                {"applicationName", ""},
                                                {"localPorts", "69"},
                                                {"remotePorts", "*"}});
    }
}

// Reads the titles from the model, whose column 0 is the first visible one. The grid's own methods
// count a hidden label column first, so model column n is grid column n + 1.
QStringList columnTitles(CGridListCtrlEx& grid) {
    QStringList titles;
    for (int column = 0; column < grid.model()->columnCount(); ++column) {
        titles << grid.model()->headerData(column, Qt::Horizontal).toString();
    }
    return titles;
}

QStringList rowTexts(CGridListCtrlEx& grid, int row) {
    QStringList texts;
    // Starts at 1 to leave out the hidden label column, so the result lines up with columnTitles:
    // two titles go with a GetColumnCount() of 3.
    for (int column = 1; column < grid.GetColumnCount(); ++column) {
        texts << grid.GetItemText(row, column);
    }
    return texts;
}

// `length` UTF-16 units of a name that repeats `words`.
QString longName(const QString& words, std::size_t length) {
    // Whole copies are added until the text is long enough, then the surplus is cut. With 22 units
    // of words and a length of 50 the text grows 22, 44, 66 and is cut to 50. The words must not
    // be empty, or the loop would never end.
    QString name;
    while (static_cast<std::size_t>(name.size()) < length) {
        name += words;
    }
    return name.left(static_cast<qsizetype>(length));
}

// What the cell shows on screen, and what a screen reader reads as its name.
QString shownText(CGridListCtrlEx& grid, int row, int column) {
    // Row and column are model indexes here, so column 0 is the text that GetItemText gives for
    // column 1. The delegate is asked with the cell's real rectangle and font, because those
    // decide where the text is cut. Another kind of delegate gives an empty text, which fails the
    // comparisons with real names.
    const QModelIndex index = grid.model()->index(row, column);
    auto* delegate = dynamic_cast<CGridItemDelegate*>(grid.itemDelegate());
    return delegate != nullptr ? delegate->shownText(grid.visualRect(index), index, grid.font()) : QString();
}
QString accessibleName(CGridListCtrlEx& grid, int row, int column) {
    // Goes from the grid to its table interface to the cell; a missing link at any of the three
    // steps gives an empty name instead of a crash, and the comparison then fails. The column is
    // counted as in the model.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid);
    QAccessibleInterface* cell = table != nullptr && table->tableInterface() != nullptr
                                     ? table->tableInterface()->cellAt(row, column)
                                     : nullptr;
    return cell != nullptr ? cell->text(QAccessible::Name) : QString();
}

// Runs the checks and opens the summary page at `row` as the results grid's click does.
CTroubleshootSummary& runAndOpen(Tool& tool, int row) {
    // The click must come first, since the summary shows the results of the last run. The summary
    // page is null until it has been created, so it is fetched only after the message has been
    // handled. The row numbers the checks: 0 PXE Server, 1 Antivirus, 2 Firewall, 3 PXE Media.
    QTest::mouseClick(control<QWidget>(&tool.page(), IDC_TS_START), Qt::LeftButton);
    SendMessage(&tool.window(), UWM_SHOW_SUMMARY, static_cast<WPARAM>(row), 0);
    return *tool.summary();
}

// The entry's whole height lies in the list's view.
bool fullyShown(QListWidget& list, int row) {
    // The item's rectangle is in viewport coordinates, so a negative top means it is partly
    // scrolled out above. QRect::bottom() is the last row inside the rectangle on both sides of
    // the comparison, so equal values still count as fully shown.
    const QRect item = list.visualItemRect(list.item(row));
    return item.top() >= 0 && item.bottom() <= list.viewport()->rect().bottom();
}

// Chooses an entry of the check list as the user does.
void choose(CTroubleshootSummary& summary, int row) {
    auto* list = control<QListWidget>(&summary, IDC_SUM_CHECKS);
    // The click goes to a point in the viewport. Without scrolling first, an entry out of view
    // would have its centre outside the viewport and the click would miss it.
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

} // namespace

// Each test function builds its own Tool, so the population count, the message log and the run's
// results start afresh and the exact counts below hold in whatever order the tests run.
class SummaryPageTest : public QObject {
    Q_OBJECT

private slots:
    void eachCheckShowsItsHeaderColumnsAndRows() {
        Tool tool(exampleMachine("demo-findings.json", eightBlockingRows));
        CTroubleshootSummary& summary = runAndOpen(tool, 0);
        const TroubleshootState& state = tool.page().State();
        auto* header = control<CJpegFrame>(&summary, IDC_SUM_HEADER);
        auto* grid = control<CGridListCtrlEx>(&summary, IDC_SUM_DETAILS);
        QVERIFY(header->isVisible());

        // PXE Server: a third-party program holds the port.
        QCOMPARE(state.pxeServerResult.severity, 2);
        // Colours are written as 0xAARRGGBB: an opaque pale red fill with a darker red border goes
        // with severity 2. The severity is checked first, so a wrong colour can be told from a
        // wrong result.
        QCOMPARE(header->hadler.fillColour, 0xFFFFF0F0u);
        QCOMPARE(header->hadler.borderColour, 0xFFCE3333u);
        QCOMPARE(header->Text(), QString::fromStdWString(state.pxeServerResult.remarks));
        QCOMPARE(columnTitles(*grid), (QStringList{"Name", "Value"}));
        // The expected rows come from the page's state, not from literals. The next check, that
        // there is at least one row, keeps two empty lists from passing as equal and makes reading
        // row 0 valid.
        QCOMPARE(grid->GetItemCount(), static_cast<int>(state.portOwnerDetails.size()));
        QVERIFY(grid->GetItemCount() > 0);
        QCOMPARE(rowTexts(*grid, 0), (QStringList{QString::fromStdWString(state.portOwnerDetails[0].label),
                                                  QString::fromStdWString(state.portOwnerDetails[0].value)}));
        QCOMPARE(grid->columnWidth(0), 300);
        // The alignment also carries vertical flags, so only its horizontal part is compared.
        QVERIFY((grid->GetColumnAlignment(1) & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter);

        // Antivirus: a warning in its own words, whatever the check said.
        choose(summary, 1);
        QCOMPARE(header->hadler.fillColour, 0xFFFFFAF5u);
        QCOMPARE(header->hadler.borderColour, 0xFFCF7E38u);
        QCOMPARE(header->Text(),
                 QStringLiteral("Antivirus are found on this Machine. Ensure that the PXE Service is "
                                "not blocked by the Antivirus software."));
        QCOMPARE(columnTitles(*grid), (QStringList{"Antivirus Name", "GUID"}));
        // This entry's sentence, colours and row are literals, because the header does not repeat
        // the check's remarks here as it does for PXE Server and PXE Media.
        QCOMPARE(grid->GetItemCount(), 1);
        QCOMPARE(rowTexts(*grid, 0),
                 (QStringList{"Shield AV Endpoint", "{8C1E2B0A-5D4F-4E3A-9B2C-1D0E9F8A7B6C}"}));

        // Firewall: all eight blocking rows, six columns.
        choose(summary, 2);
        QCOMPARE(header->hadler.fillColour, 0xFFFFF0F0u);
        QCOMPARE(header->Text(),
                 QStringLiteral(
                     "The Following Below Firewall Rules might block the PXE Service, Allow access to the "
                     "UDP port \"69\" & \"4011\" for Incoming and Outgoing connections"));
        QCOMPARE(columnTitles(*grid),
                 (QStringList{"Name", "Protocol", "Profiles", "Local Ports", "Remote Ports", "Direction"}));
        QCOMPARE(grid->columnWidth(5), 200);
        QCOMPARE(state.blockingRules.size(), std::size_t{8});
        QCOMPARE(grid->GetItemCount(), 8);
        // The rows must keep the order of the state's list, and each row's cells must follow the
        // order of the six titles; a swapped pair of port columns would show up here. The size
        // check above keeps the index within the list.
        for (int row = 0; row < 8; ++row) {
            const FirewallRuleRow& rule = state.blockingRules[static_cast<std::size_t>(row)];
            QCOMPARE(
                rowTexts(*grid, row),
                (QStringList{QString::fromStdWString(rule.ruleName), QString::fromStdWString(rule.protocol),
                             QString::fromStdWString(rule.profiles), QString::fromStdWString(rule.localPorts),
                             QString::fromStdWString(rule.remotePorts),
                             QString::fromStdWString(rule.direction)}));
        }
        QCOMPARE(grid->GetItemText(7, 1), QStringLiteral("Block UDP 3"));

        // Back to Antivirus and on to PXE Media: no column of an earlier entry stays.
        choose(summary, 1);
        // Two columns and the hidden one make 3. The firewall entry shown just before had 6 + 1 =
        // 7, so columns left over from it would raise the count.
        QCOMPARE(grid->GetColumnCount(), 3);
        // PXE Media: this machine's media is published, in the local office.
        choose(summary, 3);
        // Severity 1 is the good result, and the header turns pale green with it.
        QCOMPARE(state.pxeMediaResult.severity, 1);
        QCOMPARE(header->hadler.fillColour, 0xFFE5FFECu);
        QCOMPARE(header->Text(), QString::fromStdWString(state.pxeMediaResult.remarks));
        QCOMPARE(columnTitles(*grid), (QStringList{"Name", "Value"}));
        QCOMPARE(grid->GetItemCount(), 2);
        QCOMPARE(rowTexts(*grid, 0), (QStringList{"Media Name", "Office-WinPE-x64"}));
        QCOMPARE(rowTexts(*grid, 1), (QStringList{"Remote Office", "Local Office"}));
        // The empty text is set to the remarks even while the grid has rows, not just when there
        // is nothing to list.
        QCOMPARE(grid->GetEmptyMarkupText(), QString::fromStdWString(state.pxeMediaResult.remarks));
        // Opening at entry 0 fills the details once, and the four choices (1, 2, 1, 3) once each:
        // 1 + 4 = 5. Adding a choose() above changes this number.
        QCOMPARE(summary.PopulationCount(), 5);
    }

    // Names as long as a description may hold them: the cell shows their start and an
    // ellipsis, the grid and a screen reader have them whole.
    void longestNamesAreCutInTheirCells() {
        // The first letter is one UTF-16 unit but two bytes in UTF-8, so the name has more bytes
        // than the limit's number. It must still be accepted and come back whole.
        const QString product = longName(QStringLiteral("\u00DCberwacher Endpoint Antivirus "),
                                         machine::limits::kSecurityCenterText);
        const QString rule =
            longName(QStringLiteral("Block PXE for the lab "), machine::limits::kFirewallRuleText);
        Tool tool(exampleMachine("demo-findings.json", [&](nlohmann::json& machine) {
            machine["securityCenter"]["antivirusProducts"][0]["displayName"] = product.toStdString();
            eightBlockingRows(machine);
            // Renames the rule appended last, so the order matters: the three rules have to be
            // added before back() is taken. This is the rule shown in row 7, where the loop below
            // looks for it.
            machine["firewall"]["rules"].back()["name"] = rule.toStdString();
        }));
        CTroubleshootSummary& summary = runAndOpen(tool, 1);
        auto* grid = control<CGridListCtrlEx>(&summary, IDC_SUM_DETAILS);
        struct Expected {
            int entry;
            int row;
            QString name;
        };
        for (const Expected& expected : {Expected{1, 0, product}, Expected{2, 7, rule}}) {
            choose(summary, expected.entry);
            // Grid column 1 and model column 0 are the same cell; the grid must hold the full name
            // although the cell draws less of it.
            QCOMPARE(grid->GetItemText(expected.row, 1), expected.name);
            const QString shown = shownText(*grid, expected.row, 0);
            // U+2026 is the single ellipsis character. Asking for more than one character rules
            // out a cell that shows nothing but the ellipsis; what remains once it is chopped off
            // must be the start of the name.
            QVERIFY2(shown.size() > 1 && shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(expected.name.startsWith(shown.chopped(1)));
            QVERIFY(grid->fontMetrics().horizontalAdvance(shown) <= grid->columnWidth(0));
            QCOMPARE(accessibleName(*grid, expected.row, 0), expected.name);
        }
        // A short name is shown whole.
        QCOMPARE(shownText(*grid, 0, 0), grid->GetItemText(0, 1));
    }

    void publishedMediaListsItsNameAndOffice() {
        Tool tool(exampleMachine("demo.json"));
        CTroubleshootSummary& summary = runAndOpen(tool, 3);
        const TroubleshootState& state = tool.page().State();
        auto* grid = control<CGridListCtrlEx>(&summary, IDC_SUM_DETAILS);
        QCOMPARE(state.pxeMediaResult.severity, 1);
        QCOMPARE(control<CJpegFrame>(&summary, IDC_SUM_HEADER)->hadler.fillColour, 0xFFE5FFECu);
        QCOMPARE(grid->GetItemCount(), 2);
        // The media name is taken from the state, so this test ties the row to the run's result
        // and not to the text of the description.
        QCOMPARE(rowTexts(*grid, 0), (QStringList{"Media Name", QString::fromStdWString(state.mediaName)}));
        QCOMPARE(rowTexts(*grid, 1), (QStringList{"Remote Office", "Local Office"}));
    }

    void emptyDetailsShowTheRemarks_data() {
        QTest::addColumn<QString>("file");
        // The row picks the check to open and also the result whose remarks are expected. The fill
        // shows that an empty list is not an error in itself: no blocking rule is green, while a
        // failed or impossible check is red.
        QTest::addColumn<int>("row");
        QTest::addColumn<quint32>("fill");
        QTest::newRow("no blocking rule") << "demo.json" << 2 << 0xFFE5FFECu;
        QTest::newRow("failed media") << "two-servers.json" << 3 << 0xFFFFF0F0u;
        QTest::newRow("no antivirus query") << "no-server.json" << 1 << 0xFFFFF0F0u;
    }

    void emptyDetailsShowTheRemarks() {
        QFETCH(QString, file);
        QFETCH(int, row);
        QFETCH(quint32, fill);
        Tool tool(exampleMachine(qPrintable(file)));
        // The no-server layout has no start button: the run is started as the button would.
        tool.page().OnStartTroubleshooting();
        SendMessage(&tool.window(), UWM_SHOW_SUMMARY, static_cast<WPARAM>(row), 0);
        CTroubleshootSummary& summary = *tool.summary();
        // The order has to match the entries of the check list, because the row indexes both: row
        // 1 must be the antivirus result.
        const CheckResult results[] = {
            tool.page().State().pxeServerResult, tool.page().State().antivirusResult,
            tool.page().State().firewallResult, tool.page().State().pxeMediaResult};
        const QString remarks = QString::fromStdWString(results[row].remarks);
        // Without this guard an empty remark would equal an empty header and an empty grid text,
        // and the comparisons below would prove nothing.
        QVERIFY(!remarks.isEmpty());
        auto* header = control<CJpegFrame>(&summary, IDC_SUM_HEADER);
        auto* grid = control<CGridListCtrlEx>(&summary, IDC_SUM_DETAILS);
        QCOMPARE(header->Text(), remarks);
        QCOMPARE(header->hadler.fillColour, fill);
        // Not even the hidden label column is there, unlike a filled grid, which counts at least
        // 3.
        QCOMPARE(grid->GetColumnCount(), 0);
        QCOMPARE(grid->GetItemCount(), 0);
        QCOMPARE(grid->GetEmptyMarkupText(), remarks);
    }

    void beforeAnyRunTheDetailsAreEmpty() {
        Tool tool(exampleMachine("demo.json"));
        auto* summaryHost = &tool.window();
        // Opens the Firewall entry with no run before it. The page must still be created and its
        // header shown, but with no text, a fill of 0 and a grid without columns.
        SendMessage(summaryHost, UWM_SHOW_SUMMARY, 2, 0);
        CTroubleshootSummary& summary = *tool.summary();
        auto* header = control<CJpegFrame>(&summary, IDC_SUM_HEADER);
        QVERIFY(header->isVisible());
        QCOMPARE(header->Text(), QString());
        QCOMPARE(header->hadler.fillColour, 0u);
        QCOMPARE(control<CGridListCtrlEx>(&summary, IDC_SUM_DETAILS)->GetColumnCount(), 0);
    }

    void selectionRunsThePopulationOnceAndScrolls() {
        Tool tool(exampleMachine("demo-findings.json"));
        CTroubleshootSummary& summary = runAndOpen(tool, 3);
        auto* list = control<QListWidget>(&summary, IDC_SUM_CHECKS);
        // Opening the page also moves the list's current row from code. A count of 1 shows that
        // this change of selection and the opening together fill the details only once.
        QCOMPARE(summary.PopulationCount(), 1);
        QCOMPARE(list->currentRow(), 3);
        QVERIFY(fullyShown(*list, 3));
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(0)->text(), QStringLiteral("PXE Server"));
        QCOMPARE(list->item(3)->text(), QStringLiteral("PXE Media"));

        // Shown again at the first check: once more, scrolled back.
        SendMessage(&tool.window(), UWM_SHOW_SUMMARY, 0, 0);
        QCOMPARE(summary.PopulationCount(), 2);
        QVERIFY(fullyShown(*list, 0));

        // The user's choice: once.
        choose(summary, 1);
        QCOMPARE(summary.PopulationCount(), 3);
        QCOMPARE(list->currentRow(), 1);
    }

    void eachPopulationIsLogged() {
        windowtest::Workspace logs(false);
        logs.enter();
        QVERIFY(InitLogger(L"BWR_PXE_Tool", L"Logs") != 0);
        // The path is made absolute now, while this test's folder is current; the Tool below
        // enters a workspace of its own.
        const QString folder = QDir::current().filePath(QStringLiteral("Logs"));
        {
            // The inner block destroys the window before the logger is shut down, and the logger
            // is shut down before its files are read, so nothing is still writing when the text is
            // collected.
            Tool tool(exampleMachine("demo-findings.json"));
            CTroubleshootSummary& summary = runAndOpen(tool, 0);
            for (int row = 1; row < 4; ++row) {
                choose(summary, row);
            }
        }
        GetLoggerInstance()->DeInit();
        QString text;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("BWR_PXE_Tool*")})) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            text += QString::fromUtf8(file.readAll());
        }
        // With carriage returns gone, the expected texts match whichever line ending the log uses.
        text.remove(QLatin1Char('\r'));
        // Each piece begins at ": ", so what the logger puts before it is not compared, and ends
        // with the line break, so extra text at the end of a line fails. The blank before some
        // breaks is part of the logged text.
        for (const char* line :
             {": Populating PXE Server Details.\n", ": Application PID 6120\n",
              ": Populating Antivirus Details: Result: 1 Antivirus detected \n",
              ": Antivirus Name: Shield AV Endpoint\n",
              ": Populating Firewall Details: Result: PXE Server is blocked by firewall \n",
              ": Populating Media Publication Details Result: Office-WinPE-x64 Published Successfully \n",
              ": Media Name: Office-WinPE-x64\n"}) {
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        }
        // The office row, after the office text the troubleshoot page logged at its start.
        QCOMPARE(text.count(QStringLiteral(": Remote Office: Local Office\n")), 2);
    }

    void homeBackAndTheHomeTextGoHome() {
        Tool tool(exampleMachine("demo.json"));
        CTroubleshootSummary& summary = runAndOpen(tool, 0);
        auto* home = control<CJpegButton>(&summary, IDC_SUM_HOME);
        auto* back = control<CJpegButton>(&summary, IDC_SUM_BACK);
        QCOMPARE(home->accessibleName(), QStringLiteral("Home"));
        QCOMPARE(back->text(), QStringLiteral("Back"));
        // The left pane's client area in its own colour.
        auto* leftPane = control<CXPGroupBox>(&summary, IDC_SUM_LEFT_PANE);
        const QImage pane = leftPane->grab().toImage();
        // The middle of the picture is sampled to keep clear of the pane's border.
        QCOMPARE(QColor(pane.pixel(pane.width() / 2, pane.height() / 2)), QColor(224, 237, 248));
        // Hidden children are checked as well, since there is no test for visibility here.
        for (QWidget* child : summary.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(child);
            QVERIFY2(face != nullptr && !face->text(QAccessible::Name).isEmpty(),
                     qPrintable(child->objectName()));
        }

        int expectedHomes = 0;
        // The elements must share one type for the list to be deduced, hence the casts to
        // QWidget*. Each round opens the summary again, because the previous click left it.
        for (QWidget* target : {static_cast<QWidget*>(home), static_cast<QWidget*>(back),
                                control<QWidget>(&summary, IDC_SUM_HOME_TEXT)}) {
            SendMessage(&tool.window(), UWM_SHOW_SUMMARY, 0, 0);
            QCOMPARE(tool.window().currentPage, 3);
            QTest::mouseClick(target, Qt::LeftButton);
            ++expectedHomes;
            // The page change may arrive through the event loop, so it is waited for, up to two
            // seconds. Page 3 is the summary and page 1 the troubleshoot page.
            QTRY_COMPARE_WITH_TIMEOUT(tool.window().currentPage, 1, 2000);
            // The log is never cleared, so the count grows by exactly one a round: 1, 2, 3. A
            // control that sent the message twice would fail here.
            QCOMPARE(tool.messages.count(UWM_GO_HOME), expectedHomes);
            QCOMPARE(tool.messages.entries.back().wParam, WPARAM{1});
        }
        QVERIFY(tool.page().isVisible());
    }
};

QTEST_MAIN(SummaryPageTest)
#include "SummaryPageTest.moc"
