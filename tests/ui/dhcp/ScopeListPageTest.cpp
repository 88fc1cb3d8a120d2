// The scope list page with scope data the test builds: its labels, counts and grid rows, the
// navigation, and which clicks open the update pop-up (and how often).

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <functional>

#include "controls/AppMessages.h"
#include "controls/GridListCtrlEx.h"
#include "controls/TransparentStatic2.h"
#include "troubleshoot/TroubleshootState.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXEScopeListDlg.h"
#include "ui/UpdatePopUP.h"
#include "ui/dhcp/DhcpTestSupport.h"
#include "ui/window/WindowTestSupport.h"

using dhcptest::control;
using namespace winmsg;

namespace {

// Both templates live at namespace scope and so outlast every page that is handed a reference to
// one.
const ui::DialogTemplate kTroubleshoot{105, 498, 326, {}};
const ui::DialogTemplate kSummary{107, 447, 270, {}};

// The troubleshoot page as far as the scope list page sees it: what detection found.
class DetectionPage : public CPxePage {
public:
    DetectionPage(const ui::DialogTemplate& resource, QWidget* host) : CPxePage(resource, host) {}
    const TroubleshootState* GetTroubleshootState() const override { return &state; }
    // Only counts, so the navigation test can tell "(Change)", which asks for the login form, from
    // the two ways home, which do not.
    void ShowLoginForm() override { ++loginForms; }
    TroubleshootState state;
    int loginForms = 0;
};

// Sets just the values that the grid rows show. Flags, boot files and servers of the single
// architectures keep their defaults unless a test sets them, as init() does for 10.0.3.0.
ScopeConfiguration scope(const std::wstring& ip, ScopeState state, const std::wstring& boot,
                         const std::wstring& tftp) {
    ScopeConfiguration r;
    r.scopeIp = ip;
    r.state = state;
    r.bootConfigurations = boot;
    r.tftpServerNames = tftp;
    return r;
}

} // namespace

class ScopeListPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { workspace.enter(); }

    // Runs before each test and each data row, so every one starts with a new window and the same
    // four scopes, whatever the one before it changed.
    void init() {
        window = std::make_unique<CBWRPXEConfiguratorDlg>();
        // The factory captures `this` because the troubleshoot page it makes is also kept in
        // `detection`, where tests change what was detected. An index it does not know gets no
        // page.
        window->SetPageFactory([this](int index, const PageContext& context) -> CPxePage* {
            if (index == PageScopeList) {
                return new CPXEScopeListDlg(context.host, context.troubleshootPage);
            }
            if (index == PageTroubleshoot) {
                detection = new DetectionPage(kTroubleshoot, context.host);
                // With this server kind the action column reads "Update"; with NoServer it reads
                // "Configure".
                detection->state.serverKind = BootwrightServer;
                return detection;
            }
            return index == PageSummary ? new CPxePage(kSummary, context.host) : nullptr;
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        DhcpSession& session = window->Session();
        session.Engine().dhcpServerIp = L"127.0.0.1";
        session.Engine().pxeIp = L"10.0.0.5";
        auto server = scope(L"127.0.0.1", ScopeNotConfigured, L"", L"");
        // Marks the entry for the server itself. Its row gets the server-level picture, although
        // its state is the same as that of 10.0.0.0.
        server.isServerLevel = 1;
        auto fully = scope(L"10.0.3.0", ScopeFullyConfigured, L"Legacy, UEFIx86, UEFIx64", L"10.0.0.5");
        fully.legacyConfigured = fully.uefiX86Configured = fully.uefiX64Configured = 1;
        fully.legacyBootFile = L"boot\\pxeboot.n12";
        fully.uefiX64TftpServer = L"10.0.0.5";
        session.Show(L"quillon/john1200",
                     {
                         {L"127.0.0.1", server},
                         {L"10.0.0.0", scope(L"10.0.0.0", ScopeNotConfigured, L"", L"")},
                         {L"10.0.2.0", scope(L"10.0.2.0", ScopePartiallyConfigured, L"Legacy, UEFIx64",
                                             L"10.0.2.5, 10.0.2.6")},
                         {L"10.0.3.0", fully},
                     },
                     ScopeCounts{1, 1, 2});
    }

    void cleanup() {
        // Destroying the window takes its pages with it, so `detection` would dangle if it were
        // not cleared as well.
        window.reset();
        detection = nullptr;
    }

    void showsTheSummaryAndOneRowPerScope() {
        // The message is handled before SendMessage returns, so the page can be read straight
        // away.
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        auto* page = page104();
        QVERIFY(page->isVisible());
        auto text = [page](int id) { return control<CTransparentStatic2>(page, id)->text(); };
        QCOMPARE(text(IDC_SCOPE_USER), QStringLiteral("User: quillon/john1200"));
        QCOMPARE(text(IDC_SCOPE_SERVER), QStringLiteral("DHCP IP Address: 127.0.0.1"));
        QCOMPARE(text(IDC_SCOPE_PXE), QStringLiteral("PXE Server IP address:  10.0.0.5"));
        QCOMPARE(text(IDC_SCOPE_CHANGE), QStringLiteral("(Change)"));
        QCOMPARE(text(IDC_SCOPE_FULLY_COUNT), QStringLiteral("1"));
        QCOMPARE(text(IDC_SCOPE_PARTIALLY_COUNT), QStringLiteral("1"));
        QCOMPARE(text(IDC_SCOPE_NOT_COUNT), QStringLiteral("2"));
        QCOMPARE(text(IDC_SCOPE_NOT_TEXT), QStringLiteral("Not Configured:  "));
        // The two UEFI names appear although no scope here has those boot files set, so the note
        // does not depend on the scopes holding them.
        QCOMPARE(text(IDC_SCOPE_PATH_NOTE),
                 QStringLiteral("Legacy: boot\\pxeboot.n12  |  UEFIx86: EFI\\Boot\\bootia32.efi  |  "
                                "UEFIx64: EFI\\Boot\\bootx64.efi"));
        QCOMPARE(control<CTransparentStatic2>(page, IDC_SCOPE_NOT_COUNT)->textColour, QColor(206, 51, 51));

        CGridListCtrlEx* grid = page->Grid();
        // Grid columns and model sections differ by one: grid column 1 is model section 0, and
        // column 3, the servers, is section 2. Grid column 0 repeats the scope and has no section
        // of its own, which is why cellPoint() subtracts 1.
        QCOMPARE(grid->GetColumnCount(), 6);
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Scope "));
        QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("Central/Distribution Server's IP"));
        QVERIFY(grid->GetColumnTrait(5).isHyperLink());
        // Rows in key order; each row: scope, boot configuration, servers, status, action, and
        // the pictures of columns 1 and 4.
        struct Row {
            QString scope, boot, servers, status, action;
            int scopeImage, statusImage;
        };
        // Only the fully configured scope goes without a picture in column 1.
        const std::vector<Row> expected{
            {"10.0.0.0", "", "", "Not Configured", "Update", ScopeImageIncomplete, ScopeImageNot},
            {"10.0.2.0", "Legacy, UEFIx64", "10.0.2.5, 10.0.2.6", "Partially Configured", "Update",
             ScopeImageIncomplete, ScopeImagePartially},
            {"10.0.3.0", "Legacy, UEFIx86, UEFIx64", "10.0.0.5", "Fully Configured", "Update", -1,
             ScopeImageFully},
            {"127.0.0.1", "", "", "Not Configured", "Update", ScopeImageServerLevel, ScopeImageNot},
        };
        QCOMPARE(grid->GetItemCount(), int(expected.size()));
        for (int r = 0; r < grid->GetItemCount(); ++r) {
            const Row& want = expected[std::size_t(r)];
            QCOMPARE(grid->GetItemText(r, 0), want.scope);
            // The item data is the position of the scope in the map. A click finds its scope
            // through this number.
            QCOMPARE(grid->GetItemData(r), std::intptr_t(r));
            QCOMPARE(grid->GetItemText(r, 1), want.scope);
            QCOMPARE(grid->GetItemText(r, 2), want.boot);
            QCOMPARE(grid->GetItemText(r, 3), want.servers);
            QCOMPARE(grid->GetItemText(r, 4), want.status);
            QCOMPARE(grid->GetItemText(r, 5), want.action);
            QCOMPARE(grid->GetCellImage(r, 1), want.scopeImage);
            QCOMPARE(grid->GetCellImage(r, 4), want.statusImage);
        }
    }

    void withoutServerProductEveryRowOffersConfigure() {
        // Must be changed before the page is opened, because the action texts are chosen while the
        // grid is filled.
        detection->state.serverKind = NoServer;
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        CGridListCtrlEx* grid = page104()->Grid();
        QCOMPARE(grid->GetItemCount(), 4);
        // The fully configured scope is no exception: it too reads "Configure".
        for (int r = 0; r < grid->GetItemCount(); ++r) {
            QCOMPARE(grid->GetItemText(r, 5), QStringLiteral("Configure"));
        }
    }

    void nothingReadShowsAnEmptyGridAndZeroCounts() {
        // The user name is passed back unchanged, so only the scopes and counts become empty.
        window->Session().Show(window->Session().UserName(), {}, ScopeCounts{});
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        auto* page = page104();
        QCOMPARE(page->Grid()->GetItemCount(), 0);
        for (int id : {IDC_SCOPE_FULLY_COUNT, IDC_SCOPE_PARTIALLY_COUNT, IDC_SCOPE_NOT_COUNT}) {
            QCOMPARE(control<CTransparentStatic2>(page, id)->text(), QStringLiteral("0"));
        }
        // A click into the empty grid opens nothing.
        int popUps = 0;
        // The observer cancels whatever pop-up appears, so an unwanted one is counted and closed
        // and does not stay open in front of the test.
        page->SetPopUpObserver([&popUps](CUpdatePopUP& popUp) {
            ++popUps;
            popUp.OnCancel();
        });
        QTest::mouseClick(page->Grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(popUps, 0);
    }

    // The grid reports clicks by two messages, UWM_GRID_CLICKED and UWM_GRID_LINK_CLICKED. A click
    // on the link text is the case where both could lead to a pop-up, so every row expects exactly
    // one.
    void oneClickOpensOnePopUpWithTheScopesValues_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("onLinkText");
        QTest::newRow("link text") << 5 << true;
        QTest::newRow("scope cell") << 1 << true;
        QTest::newRow("beside the link text") << 5 << false;
    }
    void oneClickOpensOnePopUpWithTheScopesValues() {
        QFETCH(int, column);
        QFETCH(bool, onLinkText);
        // Leads to the single boot rule: the pop-up must arrive with singleBootOnly set to 1.
        window->Session().Engine().policiesUnavailable = true;
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        auto* page = page104();
        // The pointers are only counted. The values are copied inside the observer, because the
        // pop-up need not exist any longer once the click has returned.
        std::vector<CUpdatePopUP*> seen;
        std::wstring scopeIp, pxe, legacyBoot, x64Tftp;
        // Starting at -1 keeps an observer that never ran from passing: the three flags would then
        // add up to -3, not 3.
        int legacy = -1, x86 = -1, x64 = -1, single = -1;
        page->SetPopUpObserver([&](CUpdatePopUP& popUp) {
            seen.push_back(&popUp);
            scopeIp = popUp.scopeIp;
            pxe = popUp.pxeServerIp;
            legacyBoot = popUp.legacyBootFile;
            x64Tftp = popUp.uefiX64TftpServer;
            legacy = popUp.legacySelected;
            x86 = popUp.uefiX86Selected;
            x64 = popUp.uefiX64Selected;
            single = popUp.singleBootOnly;
            popUp.OnCancel();
        });
        QTest::mouseClick(page->Grid()->viewport(), Qt::LeftButton, {}, cellPoint(2, column, onLinkText));
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(scopeIp, std::wstring(L"10.0.3.0"));
        QCOMPARE(pxe, std::wstring(L"10.0.0.5"));
        QCOMPARE(legacyBoot, std::wstring(L"boot\\pxeboot.n12"));
        QCOMPARE(x64Tftp, std::wstring(L"10.0.0.5"));
        QCOMPARE(legacy + x86 + x64, 3);
        QCOMPARE(single, 1);
        // Cancelled: the page was not read again (the rows the test made are all still there).
        QCOMPARE(page->Grid()->GetItemCount(), 4);

        // The next click opens the next pop-up.
        QTest::mouseClick(page->Grid()->viewport(), Qt::LeftButton, {}, cellPoint(0, column, onLinkText));
        // A second pop-up shows that whatever limits one click to one pop-up is released when the
        // pop-up closes.
        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(scopeIp, std::wstring(L"10.0.0.0"));
    }

    // A row names its scope by its item data: what its cells show is not read back.
    void theClickedRowsScopeComesFromItsItemData() {
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        auto* page = page104();
        page->Grid()->SetItemText(2, 1, QStringLiteral("10.0.0.0"));
        std::wstring opened;
        page->SetPopUpObserver([&opened](CUpdatePopUP& popUp) {
            opened = popUp.scopeIp;
            popUp.OnCancel();
        });
        SendMessage(page, UWM_GRID_CLICKED, 2, 1);
        QCOMPARE(opened, std::wstring(L"10.0.3.0"));
    }

    void aRowWithoutItsScopeUpdatesNothing() {
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        auto* page = page104();
        int popUps = 0;
        page->SetPopUpObserver([&popUps](CUpdatePopUP& popUp) {
            ++popUps;
            popUp.OnCancel();
        });
        // The row's scope has gone from the map since the grid was filled.
        DhcpSession& session = window->Session();
        // Works on a copy, since Show() replaces the whole map. The grid is not filled again, so
        // its rows are now older than the session.
        ScopeMap fewer = session.Scopes();
        fewer.erase(L"10.0.2.0");
        session.Show(session.UserName(), std::move(fewer), session.Counts());
        SendMessage(page, UWM_GRID_CLICKED, 1, 1);
        QCOMPARE(popUps, 0);
        QCOMPARE(session.Scopes().size(), std::size_t(3));
        // A lookup that inserts missing keys, as operator[] of a map does, would leave an empty or
        // revived entry behind. The size and both counts show that the click added none.
        QVERIFY(session.Scopes().count(L"") == 0 && session.Scopes().count(L"10.0.2.0") == 0);
        // Rows past the map's end, and row -1, are no rows.
        SendMessage(page, UWM_GRID_CLICKED, 3, 1);
        // WPARAM is unsigned, so -1 travels as a huge number. The page must refuse it before using
        // it as a position.
        SendMessage(page, UWM_GRID_LINK_CLICKED, WPARAM(-1), 5);
        QCOMPARE(popUps, 0);
    }

    // The expected number of login forms is 0 for both ways home and 1 for "(Change)".
    void navigation_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("loginForms");
        QTest::newRow("home button") << int(IDC_SCOPE_HOME_BUTTON) << 0;
        QTest::newRow("Home label") << int(IDC_SCOPE_HOME) << 0;
        QTest::newRow("(Change)") << int(IDC_SCOPE_CHANGE) << 1;
    }
    void navigation() {
        QFETCH(int, id);
        QFETCH(int, loginForms);
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        auto* page = page104();
        // Enter and Escape close nothing on the page.
        QTest::keyClick(page->Grid(), Qt::Key_Escape);
        // The Return key must neither close the window nor leave the page, as the next check
        // shows.
        QTest::keyClick(page->Grid(), Qt::Key_Return);
        QVERIFY(window->isVisible() && page->isVisible());

        // Taken as a plain QWidget because the ids belong to different kinds of control, a button
        // and labels.
        QTest::mouseClick(control<QWidget>(page, id), Qt::LeftButton, {}, QPoint(4, 4));
        // The page may change only after the click has returned, so the check keeps the event loop
        // running for up to two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(window->currentPage, int(PageTroubleshoot), 2000);
        QVERIFY(!page->isVisible());
        QCOMPARE(detection->loginForms, loginForms);
    }

private:
    // Each test calls this after UWM_SHOW_SCOPE_LIST. The cast gives null if the page at that
    // index is of another type.
    CPXEScopeListDlg* page104() const {
        return qobject_cast<CPXEScopeListDlg*>(window->PageHost()->Page(PageScopeList));
    }

    // A point in a grid cell: on its text, or at its right end.
    QPoint cellPoint(int row, int column, bool onText) const {
        CGridListCtrlEx* grid = page104()->Grid();
        const QModelIndex index = grid->model()->index(row, column - 1);
        // The cell must be scrolled into view first, because visualRect() gives viewport
        // coordinates and a click outside the viewport would miss the cell.
        grid->scrollTo(index);
        const QRect cell = grid->visualRect(index);
        // 8 pixels from the left edge hits the text; 4 pixels from the right edge hits the same
        // cell beside it.
        return {onText ? cell.left() + 8 : cell.right() - 4, cell.center().y()};
    }

    // Declared before the window and therefore destroyed after it.
    windowtest::Workspace workspace{true};
    std::unique_ptr<CBWRPXEConfiguratorDlg> window;
    DetectionPage* detection = nullptr;
};

QTEST_MAIN(ScopeListPageTest)
#include "ScopeListPageTest.moc"
