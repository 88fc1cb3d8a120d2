// The main window: status messages and their timer, page switching through the page host,
// keys that must not close the window, the drag band, and a start without pictures.

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <vector>

#include "controls/AppMessages.h"
#include "controls/BWRA/BWRAUtils.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/TransparentStatic.h"
#include "controls/TransparentStatic2.h"
#include "logging/LogWrapper.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/DialogTemplate.h"
#include "ui/PXEDynWnd.h"
#include "ui/PxePage.h"
#include "ui/StatusKind.h"
#include "ui/window/WindowTestSupport.h"

using namespace winmsg;

namespace {

// What the pages were asked to do.
struct PageLog {
    // Both maps are filled through operator[], which starts a missing key at zero, so the first
    // construction or OnInitDialog call of an index makes its count 1.
    std::map<int, int> created;     // index -> constructions
    std::map<int, int> initialised; // index -> OnInitDialog calls
    // Set only when the factory builds the summary page. Until then it stays null, and the tests
    // compare the pointer without using the page behind it.
    CPxePage* troubleshootGivenToSummary = nullptr;
    std::vector<int> keysSeen; // by the troubleshoot page, before the main window
    int scopeSummaries = 0;
    // -1 means that SelectCheck has not been called, which keeps that state apart from a request
    // for row 0.
    int selectedCheck = -1;
    int loginForms = 0;
};

// Pages of the program's sizes; the troubleshoot page holds an edit and a default button.
class RecordingPage : public CPxePage {
public:
    // The log is kept by reference, so it must outlive the page. A page built for an index other
    // than PageTroubleshoot leaves edit and button null.
    RecordingPage(int index, const ui::DialogTemplate& resource, QWidget* host, PageLog& log)
        : CPxePage(resource, host), index(index), log(log) {
        if (index == PageTroubleshoot) {
            edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("edit"));
            edit->setGeometry(20, 20, 200, 24);
            button = new QPushButton(QStringLiteral("Go"), this);
            button->setGeometry(20, 60, 80, 24);
            // In a Qt dialog, Enter in an edit normally presses the default button. Without such a
            // button, the key test's check for zero clicks would prove nothing.
            button->setDefault(true);
        }
    }
    void OnInitDialog() override { ++log.initialised[index]; }
    // Records the key before answering, so keys that the page lets through are recorded as well.
    // Only Key_Return is reported as handled; the keypad's Key_Enter is a separate key code and
    // gives false, as does Escape. One page therefore covers both answers.
    bool PreTranslateMessage(QKeyEvent& key) override {
        log.keysSeen.push_back(key.key());
        return key.key() == Qt::Key_Return;
    }
    void ShowScopeSummary(const DhcpSessionView& /*view*/) override { ++log.scopeSummaries; }
    void SelectCheck(int row) override { log.selectedCheck = row; }
    void ShowLoginForm() override { ++log.loginForms; }

    int index;
    PageLog& log;
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;
};

// The second number decides where a page is placed: 501 units become 752 pixels and 498 become
// 747, which fits one and a half pixels per unit with 751.5 rounded up. The tests expect the
// host's height for the page, not one derived from the third number.
const ui::DialogTemplate kScopeList{104, 501, 333, {}};
const ui::DialogTemplate kTroubleshoot{105, 498, 326, {}};
const ui::DialogTemplate kSummary{107, 447, 270, {}};

// The returned function holds a reference to the log and is called later, when the window needs a
// page. The log must therefore live as long as the window that was given this factory.
PageFactory recordingFactory(PageLog& log) {
    return [&log](int index, const PageContext& context) -> CPxePage* {
        const ui::DialogTemplate* resource = index == PageScopeList      ? &kScopeList
                                             : index == PageTroubleshoot ? &kTroubleshoot
                                             : index == PageSummary      ? &kSummary
                                                                         : nullptr;
        // An index without a template returns before anything is counted, so created holds entries
        // for real pages only. The page switching test relies on this when it expects exactly
        // three entries after asking for 2, 4 and -1.
        if (resource == nullptr) {
            return nullptr;
        }
        ++log.created[index];
        if (index == PageSummary) {
            log.troubleshootGivenToSummary = context.troubleshootPage;
        }
        return new RecordingPage(index, *resource, context.host, log);
    };
}

// Callers use the result without a null check, so the id must belong to a control in this window
// that really has type T.
template <class T> T* control(QWidget& window, int id) {
    return ui::findControl<T>(&window, id);
}

// fromRgba keeps the top byte as alpha, which the QColor constructor taking a QRgb would ignore.
// For example, 0xFFE5FFEC becomes alpha 255, red 229, green 255, blue 236, ready to compare with a
// grabbed pixel.
QColor argb(std::uint32_t value) {
    return QColor::fromRgba(value);
}

// A relative path is looked up from the current directory, so the result depends on which
// workspace was entered last. A file that cannot be opened gives an empty array and no error.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text travels as a bare pointer, so it must stay valid during the call; the tests pass
// literals, or null when hiding. The handler's result comes back to the caller, so a test can
// check the controls on the next line.
LRESULT sendStatus(QWidget& window, int kind, const wchar_t* text) {
    return SendMessage(&window, UWM_STATUS_MESSAGE, static_cast<WPARAM>(kind),
                       reinterpret_cast<LPARAM>(text));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase and
// cleanupTestCase around them all. Each test opens its own window through openWindow and destroys
// it on return, while the workspace and the screen geometry are shared.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<windowtest::Workspace> workspace;
    // Shared by all pages of the open window and cleared by openWindow. A test should hold one
    // such window at a time, since opening another resets the counts of the first.
    PageLog log;

    // A shown main window with recording pages.
    std::unique_ptr<CBWRPXEConfiguratorDlg> openWindow() {
        // Assigning a fresh value clears the counts but keeps the object's address, which the
        // factory and the pages refer to.
        log = PageLog();
        auto window = std::make_unique<CBWRPXEConfiguratorDlg>();
        // The factory has to be in place before the window is shown. The start page is counted in
        // the log, so it is made through this factory and not in the window's constructor.
        window->SetPageFactory(recordingFactory(log));
        window->show();
        window->activateWindow();
        return window;
    }

private slots:
    void initTestCase() {
        workspace = std::make_unique<windowtest::Workspace>(true);
        workspace->enter();
        // A screen on which the window fits, so the controls keep their template places.
        bwra::SetScreenGeometryProvider([] {
            // The window is 821 by 688 pixels, so it fits even the lower rectangle of 740. The
            // exact sizes and positions checked in the tests depend on that.
            return bwra::ScreenGeometry{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)};
        });
    }

    void cleanupTestCase() {
        bwra::SetScreenGeometryProvider({});
        workspace.reset();
    }

    void startsWithHeaderAndHiddenStatus() {
        auto window = openWindow();
        // The numbers work out as 546 * 1.5 = 819 and 422 * 1.625 = 685.75, rounded to 686, with
        // one border pixel on each side added: 821 by 688.
        QCOMPARE(window->size(), QSize(821, 688)); // 546 x 422 dialog units and the thin border
        QCOMPARE(window->windowTitle(), QStringLiteral("PXE Troubleshooting Tool"));
        QCOMPARE(control<CTransparentStatic2>(*window, IDC_TITLE)->text(),
                 QStringLiteral("PXE Troubleshooting Tool"));
        QCOMPARE(control<CTransparentStatic>(*window, IDC_VERSION)->text(), QStringLiteral("Version 1.0"));
        // Compares the encoded bytes of the file with those held by the control, so this shows
        // which picture was loaded, not how it is drawn.
        QCOMPARE(control<CJpegFrame>(*window, IDC_HEADER)->hadler.picture,
                 fileBytes(QStringLiteral("Images/table-head-bg.png")));
        QCOMPARE(control<CJpegFrame>(*window, IDC_LOGO)->hadler.picture,
                 fileBytes(QStringLiteral("Images/bootwright.png")));
        QVERIFY(!control<CJpegFrame>(*window, IDC_STATUS_BAR)->isVisible());
        QVERIFY(!control<CJpegFrame>(*window, IDC_STATUS_ICON)->isVisible());
        // The status text starts right of the icon: its width and a quarter.
        QCOMPARE(control<CJpegFrame>(*window, IDC_STATUS_ICON)->width(), 18);
        // Whole-number arithmetic: 18 + 18 / 4 = 18 + 4 = 22.
        QCOMPARE(window->statusTextInset, 22);

        // The title is bold Lato, six pixels of cell height above the dialog font.
        const QFont titleFont = control<CTransparentStatic2>(*window, IDC_TITLE)->font();
        // QFontInfo reports the font that is really used. QFont::family would return the requested
        // name even if Lato were not available and another font had taken its place.
        QCOMPARE(QFontInfo(titleFont).family(), QStringLiteral("Lato"));
        QCOMPARE(titleFont.weight(), QFont::Bold);
        // pixelSize gives -1 for a font set in points, so this also requires the size to have been
        // set in pixels.
        QVERIFY(titleFont.pixelSize() > 11);

        // The troubleshoot page is created at start, once, and centred by its own width.
        QCOMPARE(window->currentPage, 1);
        QCOMPARE(log.created[PageTroubleshoot], 1);
        QCOMPARE(log.initialised[PageTroubleshoot], 1);
        CPxePage* page = window->PageHost()->Page(PageTroubleshoot);
        QVERIFY(page->isVisible());
        const QSize host = window->PageHost()->size();
        QCOMPARE(host, QSize(801, 546));
        // Here 801 / 2 - 747 / 2 = 400 - 373 = 27. Only the left edge uses the page's own width;
        // the page then takes the host's full width, so its right edge lies 27 pixels beyond the
        // host's.
        QCOMPARE(page->geometry(), QRect(host.width() / 2 - 747 / 2, 0, host.width(), host.height()));

        // Accessible names of the controls that show no text.
        QCOMPARE(control<CJpegButton>(*window, IDC_CLOSE)->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(control<CJpegButton>(*window, IDC_MINIMISE)->accessibleName(), QStringLiteral("Minimize"));
    }

    // Qt Test calls this first and then runs statusKinds once for each row. The values in a row
    // must follow the order of the columns and have exactly their types, which is why the unused
    // colours are written 0u and not 0.
    void statusKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<quint32>("fill");
        QTest::addColumn<quint32>("border");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("iconName");
        QTest::newRow("success") << 1 << true << 0xFFE5FFECu << 0xFF6FBD84u << "Images/success_tick.png"
                                 << "Success";
        QTest::newRow("error") << 2 << true << 0xFFFFF0F0u << 0xFFCE3333u << "Images/alert_red.png"
                               << "Error";
        QTest::newRow("warning") << 3 << true << 0xFFFFFAF5u << 0xFFCF7E38u << "Images/alert_Orange.png"
                                 << "Warning";
        QTest::newRow("kind 4 shows nothing") << 4 << false << 0u << 0u << ""
                                              << "";
        QTest::newRow("kind 5 shows nothing") << 5 << false << 0u << 0u << ""
                                              << "";
    }

    void statusKinds() {
        QFETCH(int, kind);
        QFETCH(bool, shown);
        QFETCH(quint32, fill);
        QFETCH(quint32, border);
        QFETCH(QString, icon);
        QFETCH(QString, iconName);
        auto window = openWindow();
        auto* bar = control<CJpegFrame>(*window, IDC_STATUS_BAR);
        auto* statusIcon = control<CJpegFrame>(*window, IDC_STATUS_ICON);

        // A text with a conversion in it is shown as it is.
        QCOMPARE(sendStatus(*window, kind, L"Port 69 is 100% busy %s"), 0);
        QCOMPARE(bar->isVisible(), shown);
        QCOMPARE(statusIcon->isVisible(), shown);
        // For kinds that show nothing the test ends here, so the remaining columns of those rows
        // are never compared.
        if (!shown) {
            return;
        }
        QCOMPARE(bar->Text(), QStringLiteral("Port 69 is 100% busy %s"));
        QCOMPARE(bar->hadler.fillColour, fill);
        QCOMPARE(bar->hadler.borderColour, border);
        QCOMPARE(bar->hadler.borderWidth, 2);
        QCOMPARE(int(bar->hadler.cornerRadius), 5);
        QCOMPARE(bar->hadler.textInset, 22);
        QCOMPARE(bar->hadler.logFont.weight, 400);
        QCOMPARE(statusIcon->hadler.picture, fileBytes(icon));
        QCOMPARE(statusIcon->accessibleName(), iconName);
        // The interface belongs to Qt's accessibility cache and must not be deleted here. It is
        // asked for the name because a screen reader would get the message that way.
        QAccessibleInterface* barAccessible = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(barAccessible != nullptr);
        QCOMPARE(barAccessible->text(QAccessible::Name), QStringLiteral("Port 69 is 100% busy %s"));

        // On screen: the box's fill right of the text, its outline at the left edge.
        const QImage pixels = window->grab().toImage();
        // The geometry is relative to the bar's parent but is used to address pixels in the
        // picture of the whole window. That holds while the bar is a direct child and one logical
        // pixel is one image pixel.
        const QRect box = bar->geometry();
        // QRect::right is the last column inside the box. Six columns further in lies past the two
        // pixel outline, and the middle row stays clear of the rounded corners.
        QCOMPARE(pixels.pixelColor(box.right() - 6, box.center().y()), argb(fill));
        QCOMPARE(pixels.pixelColor(box.left(), box.center().y()), argb(border));

        // Kind 6 hides bar and icon at once.
        QCOMPARE(sendStatus(*window, StatusHide, nullptr), 0);
        QVERIFY(!bar->isVisible());
        QVERIFY(!statusIcon->isVisible());
    }

    void successTimerHidesWhateverIsShown() {
        auto window = openWindow();
        // A short period keeps the test quick. It must be set before the success is sent, because
        // that message starts the timer.
        window->SetStatusPeriod(300);
        auto* bar = control<CJpegFrame>(*window, IDC_STATUS_BAR);

        // Only a success starts the timer.
        sendStatus(*window, StatusError, L"Failed");
        QVERIFY(!window->StatusTimer().isActive());

        // A success, then an error within the period: the error goes when the success's timer
        // fires.
        sendStatus(*window, StatusSuccess, L"Connected");
        sendStatus(*window, StatusError, L"Input Missing");
        // The error has replaced the text but has not stopped the timer that the success started.
        QVERIFY(window->StatusTimer().isActive());
        QCOMPARE(bar->Text(), QStringLiteral("Input Missing"));
        QVERIFY(bar->isVisible());
        // Runs the event loop until the bar is gone, which lets the timer fire. The 5000 ms are
        // only an upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 5000);
        QVERIFY(!control<CJpegFrame>(*window, IDC_STATUS_ICON)->isVisible());
        // The timer does not repeat: once it has fired, it stays off until another success.
        QVERIFY(!window->StatusTimer().isActive());
    }

    void secondSuccessStartsThePeriodAnew() {
        auto window = openWindow();
        window->SetStatusPeriod(2000);
        auto* bar = control<CJpegFrame>(*window, IDC_STATUS_BAR);

        sendStatus(*window, StatusSuccess, L"First");
        QTest::qWait(600);
        // After 600 ms of a 2000 ms period about 1400 ms are left. The second success should bring
        // this back to about 2000, a gain near 600; requiring only 400 leaves room for a slow
        // machine.
        const int leftOfFirst = window->StatusTimer().remainingTime();
        sendStatus(*window, StatusSuccess, L"Second");
        const int leftOfSecond = window->StatusTimer().remainingTime();
        // The second success starts a whole period again.
        QVERIFY2(leftOfSecond >= 1900 && leftOfSecond - leftOfFirst >= 400,
                 qPrintable(QStringLiteral("%1 then %2").arg(leftOfFirst).arg(leftOfSecond)));
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 8000);
    }

    void pagesAreCreatedOnceAndKeepTheirPlace() {
        auto window = openWindow();
        CPXEDynWnd* host = window->PageHost();
        const QSize hostSize = host->size();

        QCOMPARE(SendMessage(window.get(), UWM_SHOW_SCOPE_LIST), 1);
        QCOMPARE(window->currentPage, 0);
        CPxePage* scopes = host->Page(PageScopeList);
        QVERIFY(scopes != nullptr);
        QVERIFY(scopes->isVisible());
        QVERIFY(!host->Page(PageTroubleshoot)->isVisible());
        QCOMPARE(log.scopeSummaries, 1);
        // The left edge is 801 / 2 - 752 / 2 = 400 - 376 = 24.
        const QRect scopesPlace(hostSize.width() / 2 - 752 / 2, 0, hostSize.width(), hostSize.height());
        QCOMPARE(scopes->geometry(), scopesPlace);

        // The summary page: created on its first request, given the troubleshoot page, with
        // the requested check selected; the status bar goes.
        sendStatus(*window, StatusWarning, L"Two servers");
        // The 3 sent here is the row of the check to select. The 3 expected in currentPage is a
        // page index, and the two are equal only by chance.
        QCOMPARE(SendMessage(window.get(), UWM_SHOW_SUMMARY, 3), 0);
        QCOMPARE(window->currentPage, 3);
        QCOMPARE(log.created[PageSummary], 1);
        QCOMPARE(log.troubleshootGivenToSummary, host->Page(PageTroubleshoot));
        QCOMPARE(log.selectedCheck, 3);
        QVERIFY(host->Page(PageSummary)->isVisible());
        QVERIFY(!scopes->isVisible());
        QVERIFY(!control<CJpegFrame>(*window, IDC_STATUS_BAR)->isVisible());

        // Back to the scope list by a posted request: the same page, at the same place.
        QVERIFY(PostMessage(window.get(), UWM_SHOW_SCOPE_LIST));
        // A posted message is handled later by the event loop, so the test has to keep that loop
        // running until the page appears.
        QTRY_VERIFY(scopes->isVisible());
        QCOMPARE(host->Page(PageScopeList), scopes);
        QCOMPARE(log.created[PageScopeList], 1);
        QCOMPARE(log.initialised[PageScopeList], 1);
        // The page is reused, but its summary is filled again on each request, so this count rises
        // while the construction count stays at 1.
        QCOMPARE(log.scopeSummaries, 2);
        QCOMPARE(scopes->geometry(), scopesPlace);

        // Index 2, and any index that names no page, leave every page hidden.
        for (int index : {2, 4, -1}) {
            // Shows a real page before each odd index. Otherwise all pages would still be hidden
            // from the previous round and the check would pass without ShowPage doing anything.
            host->ShowPage(PageTroubleshoot);
            host->ShowPage(index);
            for (int page : {PageScopeList, PageTroubleshoot, PageSummary}) {
                QVERIFY(!host->Page(page)->isVisible());
            }
        }
        QCOMPARE(log.created.size(), size_t(3));
    }

    void goHomeKeepsOrHidesTheStatus() {
        auto window = openWindow();
        auto* bar = control<CJpegFrame>(*window, IDC_STATUS_BAR);
        // Leaves the start page first, so that going home is a change the test can see.
        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        sendStatus(*window, StatusError, L"Failed to connect");

        window->connectBusy = 1;
        // The parameter picks the variant: 1 keeps the status bar and does not ask for the login
        // form, while 2 below hides the bar and asks for it once. Both return 1 and clear
        // connectBusy.
        QCOMPARE(SendMessage(window.get(), UWM_GO_HOME, 1), 1);
        QCOMPARE(window->currentPage, 1);
        QVERIFY(window->PageHost()->Page(PageTroubleshoot)->isVisible());
        QVERIFY(bar->isVisible());
        QCOMPARE(log.loginForms, 0);
        QCOMPARE(window->connectBusy.load(), 0);

        SendMessage(window.get(), UWM_SHOW_SCOPE_LIST);
        // Set again because the first request already cleared it; without this the last check
        // would pass even if variant 2 left the flag alone.
        window->connectBusy = 1;
        QCOMPARE(SendMessage(window.get(), UWM_GO_HOME, 2), 1);
        QVERIFY(!bar->isVisible());
        QCOMPARE(log.loginForms, 1);
        QCOMPARE(window->connectBusy.load(), 0);
    }

    void officeTextComesFromThePage() {
        auto window = openWindow();
        // This message carries its text pointer in the first parameter, unlike the status message,
        // which uses the second.
        QCOMPARE(SendMessage(window.get(), UWM_SET_OFFICE_TEXT, reinterpret_cast<WPARAM>(L"Remote Office")),
                 0);
        QCOMPARE(control<CTransparentStatic>(*window, IDC_OFFICE)->text(), QStringLiteral("Remote Office"));
    }

    void enterAndEscapeNeverCloseTheWindow() {
        auto window = openWindow();
        // Keyboard focus takes effect only in an active window, and activation may arrive later
        // than the call that asks for it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The cast is valid because each page of this window comes from recordingFactory, which
        // builds nothing but RecordingPage objects.
        auto* page = static_cast<RecordingPage*>(window->PageHost()->Page(PageTroubleshoot));
        QSignalSpy pressed(page->button, &QPushButton::clicked);
        QSignalSpy rejected(window.get(), &QDialog::rejected);
        page->edit->setFocus();

        // Three keys go to three targets, making nine presses. Only the three sent to the edit may
        // reach the page, so keysSeen must hold three entries and not nine.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(page->edit, key);
            QTest::keyClick(window.get(), key);
            QTest::keyClick(control<CJpegButton>(*window, IDC_CLOSE), key);
        }
        QVERIFY(window->isVisible());
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(pressed.count(), 0);
        // The page saw the keys pressed inside it first.
        QCOMPARE(log.keysSeen, (std::vector<int>{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}));

        // Alt+F4 is the dialog's cancel.
        QTest::keyClick(page->edit, Qt::Key_F4, Qt::AltModifier);
        // The same spy stood at 0 after Enter and Escape, so this one rejection comes from Alt+F4
        // alone.
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!window->isVisible());
    }

    void headerDragsTheWindowAndButtonsStillWork() {
        auto window = openWindow();
        window->move(100, 60);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Read after the window is exposed, because the window system may place it somewhere other
        // than the requested point.
        const QPoint start = window->pos();

        // Anywhere in the top 100 pixels of the client area: over the title, over the status
        // bar's place.
        QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(400, 30));
        // The press is sent to the window itself, so this confirms that the title really covers
        // the chosen point.
        QVERIFY(window->childAt(QPoint(400, 30)) == control<QWidget>(*window, IDC_TITLE));
        QTest::mouseMove(window.get(), QPoint(440, 50));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(440, 50));
        // The pointer went from (400, 30) to (440, 50), a shift of (40, 20). The move may take
        // effect with a delay, so the comparison is retried.
        QTRY_COMPARE(window->pos(), start + QPoint(40, 20));
        QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 90));
        QTest::mouseMove(window.get(), QPoint(290, 95));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(290, 95));
        // The second drag adds (-10, 5) to the first (40, 20), which gives (30, 25) from the
        // start.
        QTRY_COMPARE(window->pos(), start + QPoint(30, 25));

        // Below the band nothing moves.
        const QPoint moved = window->pos();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 105));
        QTest::mouseMove(window.get(), QPoint(360, 160));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(360, 160));
        QCOMPARE(window->pos(), moved);

        // The minimise and close buttons in the band keep working.
        QTest::mouseClick(control<CJpegButton>(*window, IDC_MINIMISE), Qt::LeftButton);
        QVERIFY(window->windowState() & Qt::WindowMinimized);
        // Brings the window back from its minimised state before the close button is clicked.
        window->showNormal();
        QSignalSpy rejected(window.get(), &QDialog::rejected);
        QTest::mouseClick(control<CJpegButton>(*window, IDC_CLOSE), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
    }

    void startsWithoutTheImagesFolder() {
        // Declared before the window, so it is destroyed after it and the folder outlasts the
        // window using it.
        windowtest::Workspace bare(false);
        bare.enter();
        auto window = openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(control<CJpegFrame>(*window, IDC_HEADER)->hadler.picture.isEmpty());
        QVERIFY(!window->grab().isNull());

        sendStatus(*window, StatusSuccess, L"Works");
        auto* bar = control<CJpegFrame>(*window, IDC_STATUS_BAR);
        QVERIFY(bar->isVisible());
        QVERIFY(control<CJpegFrame>(*window, IDC_STATUS_ICON)->hadler.picture.isEmpty());
        const QImage pixels = window->grab().toImage();
        // The box is still painted in the success fill, so the colours do not depend on the icon's
        // picture.
        QCOMPARE(pixels.pixelColor(bar->geometry().right() - 6, bar->geometry().center().y()),
                 argb(0xFFE5FFEC));

        QSignalSpy rejected(window.get(), &QDialog::rejected);
        QTest::mouseClick(control<CJpegButton>(*window, IDC_CLOSE), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
    }

    void shrinksToASmallScreen() {
        bwra::SetScreenGeometryProvider([] {
            return bwra::ScreenGeometry{QRect(0, 0, 1024, 600), QRect(0, 0, 1024, 600)};
        });
        auto window = openWindow();
        // The usual screen is put back before the first check. A failing check returns from the
        // test at once, and the small screen would otherwise stay in force for later tests.
        bwra::SetScreenGeometryProvider([] {
            return bwra::ScreenGeometry{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)};
        });
        QCOMPARE(window->width(), 821);
        // The full window needs 688 pixels and the screen has 600, so at least 88 must go. The
        // width of 821 fits and stays, and the page host gives up some of its height.
        QVERIFY2(window->height() <= 600, qPrintable(QString::number(window->height())));
        QCOMPARE(window->PageHost()->width(), 801);
        QVERIFY(window->PageHost()->height() < 546);
    }

    void statusMessagesAreLogged() {
        windowtest::Workspace logs(true);
        logs.enter();
        // The folder is given as a relative path, so the workspace has to be entered before the
        // logger is started.
        QVERIFY(InitLogger(L"BWR_PXE_Tool", L"Logs") != 0);
        {
            // The inner block destroys the window before the files are read, so anything it logs
            // while closing is included.
            auto window = openWindow();
            sendStatus(*window, StatusWarning, L"Disk %s full");
            SendMessage(window.get(), UWM_SHOW_SUMMARY, 0);
        }
        QString text;
        // Gathers every file that starts with the logger's name, so the test does not depend on
        // how the rest of the name is formed.
        for (const QString& name :
             QDir(QStringLiteral("Logs")).entryList({QStringLiteral("BWR_PXE_Tool*")})) {
            text += QString::fromUtf8(fileBytes(QStringLiteral("Logs/") + name));
        }
        // The source line is matched as any number, so edits to that source do not break the test,
        // and both line endings are accepted. The %s must appear literally, which shows that the
        // message was not used as a format.
        static const QRegularExpression line(
            QStringLiteral(R"(\[BWRPXEConfiguratorDlg\.cpp:\d+\] Status Message Disk %s full\r?\n)"));
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
        // The summary page logs the status line with an empty text.
        static const QRegularExpression empty(
            QStringLiteral(R"(\[BWRPXEConfiguratorDlg\.cpp:\d+\] Status Message \r?\n)"));
        QVERIFY(empty.match(text).hasMatch());
        // Shuts the logger down while the workspace holding its folder still exists; logs is
        // destroyed only when the function ends.
        GetLoggerInstance()->DeInit();
    }
};

// QTEST_MAIN supplies main with the application object that widgets need. The moc file is included
// below because a Q_OBJECT class defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
