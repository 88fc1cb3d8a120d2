// Window scaling against an injected screen size, with the log lines it writes.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "controls/BWRA/BWRAUtils.h"
#include "logging/LogWrapper.h"

namespace {

// The same rectangle serves as both parts of the geometry, so no taskbar takes space. The sizes
// are captured by value because the provider outlives this call: it stays in force until the next
// one replaces it.
void UseScreen(int width, int height) {
    bwra::SetScreenGeometryProvider([width, height] {
        return bwra::ScreenGeometry{QRect(0, 0, width, height), QRect(0, 0, width, height)};
    });
}

} // namespace

// The tests share one log that grows through the run, so the expected count of 1 for a message
// depends on slot order. displayChangeRescales repeats the 1000x700 to 1000x591 scaling and must
// stay after tallWindowShrinksVerticallyOnly, which counts those lines.
class ScalingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void windowThatFitsIsNotScaled();
    void tallWindowShrinksVerticallyOnly();
    void failuresLogAndKeepTheSize();
    void displayChangeRescales();

private:
    QStringList LogMessages() const;

    QTemporaryDir dir_;
    QString previous_;
};

void ScalingTest::initTestCase() {
    QVERIFY(dir_.isValid());
    previous_ = QDir::currentPath();
    // The log folder is given as a relative path, so the directory has to change before InitLogger
    // for the log to land where LogMessages looks.
    QVERIFY(QDir::setCurrent(dir_.path()));
    QCOMPARE(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
}

void ScalingTest::cleanupTestCase() {
    if (CLogWrapper* logger = GetLoggerInstance()) {
        logger->DeInit();
    }
    QDir::setCurrent(previous_);
}

void ScalingTest::cleanup() {
    bwra::SetScreenGeometryProvider({});
}

// Returns the messages of the whole run so far, not just those of the current test, with files
// taken in name order.
QStringList ScalingTest::LogMessages() const {
    QStringList messages;
    const QDir logs(dir_.filePath("Logs"));
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The first "] : " ends the line's header; the message starts four characters later. A
            // later "] : " stays part of the message, and lines without the mark are dropped.
            const qsizetype at = line.indexOf("] : ");
            if (at >= 0) {
                messages << QString::fromUtf8(line.mid(at + 4));
            }
        }
    }
    return messages;
}

void ScalingTest::windowThatFitsIsNotScaled() {
    UseScreen(1024, 768);
    // Without a frame, frameGeometry equals the geometry set here, so the numbers can be compared
    // directly.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(50, 60, 800, 600);
    auto* child = new QWidget(&window);
    child->setGeometry(10, 100, 300, 200);

    QCOMPARE(checkForScaling(&window), 1);
    QCOMPARE(window.frameGeometry(), QRect(50, 60, 800, 600));
    QCOMPARE(child->geometry(), QRect(10, 100, 300, 200));
    QCOMPARE(LogMessages()
                 .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::checkForScaling\(\) \d+\] Check for )"
                                            R"(scaling is done\. Remarks - No Scaling is Required$)"))
                 .size(),
             1);
}

void ScalingTest::tallWindowShrinksVerticallyOnly() {
    UseScreen(1024, 600);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 1000, 700);
    auto* child = new QWidget(&window);
    child->setGeometry(10, 100, 300, 200);
    auto* hidden = new QWidget(&window);
    hidden->setGeometry(500, 650, 400, 50);
    // Hidden before the scaling, to show that a child's visibility does not exempt it.
    hidden->hide();
    auto* grandchild = new QWidget(child);
    grandchild->setGeometry(5, 5, 100, 100);

    QCOMPARE(checkForScaling(&window), 1);
    // 700 + 10 > 600: factor 600 / 710; the width fits (1010 <= 1024).
    QCOMPARE(window.frameGeometry().size(), QSize(1000, 591));
    // Results are cut, not rounded: 700 * 600 / 710 = 591.5 gives 591 for the window, and for the
    // child y 100 becomes 84.5, so 84, while height 200 becomes 169.
    QCOMPARE(child->geometry(), QRect(10, 84, 300, 169));
    QCOMPARE(hidden->geometry(), QRect(500, 549, 400, 42));
    // Only direct children are scaled; a grandchild keeps its place within its parent.
    QCOMPARE(grandchild->geometry(), QRect(5, 5, 100, 100));
    // Centred on the work area.
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(12, 4));

    const QStringList messages = LogMessages();
    QCOMPARE(messages
                 .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::checkForScaling\(\) \d+\] Checking if )"
                                            R"(scaling is required\. Remarks - Current Screen Resolution )"
                                            R"(1024x600, Current Window Size 1000x700$)"))
                 .size(),
             1);
    QCOMPARE(
        messages
            .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::doScaling\(\) \d+\] Scaling is required\. )"
                                       R"(Remarks - Current Screen Resolution 1024x600, Scaled Window )"
                                       R"(Size 1000x591$)"))
            .size(),
        1);
    QCOMPARE(messages
                 .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::doScaling\(\) \d+\] Scaling of window is )"
                                            R"(done Successfully\.$)"))
                 .size(),
             1);
}

void ScalingTest::failuresLogAndKeepTheSize() {
    UseScreen(1024, 768);
    QCOMPARE(checkForScaling(nullptr), 0);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 800, 600);
    // A width factor of 0 makes the new width 800 * 0 = 0, which is refused before the window is
    // touched; the log line below shows the computed 0 and 600.
    QCOMPARE(doScaling(&window, 0.0f, 1.0f), 0);
    QCOMPARE(window.frameGeometry().size(), QSize(800, 600));
    // The window is valid here, so the failure comes from the screen size alone.
    UseScreen(0, 0);
    QCOMPARE(checkForScaling(&window), 0);

    const QStringList messages = LogMessages();
    QCOMPARE(
        messages
            .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::checkForScaling\(\) \d+\] checkForScaling )"
                                       R"(Failed\. Remarks - Invalid Parent Window$)"))
            .size(),
        1);
    QCOMPARE(
        messages
            .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::doScaling\(\) \d+\] doScaling Failed\. )"
                                       R"(Remarks - Invalid Parameters\. WindowWidth 0, WindowHeight 600$)"))
            .size(),
        1);
    QCOMPARE(
        messages
            .filter(QRegularExpression(R"(^\[BWRA\\BWRAUtils::checkForScaling\(\) \d+\] checkForScaling )"
                                       R"(Failed\. Remarks - Invalid parameters\. ScreenWidth 0, )"
                                       R"(ScreenHeight 0, WindowWidth 800, WindowHeight 600$)"))
            .size(),
        1);
}

void ScalingTest::displayChangeRescales() {
    UseScreen(1024, 768);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 1000, 700);
    int calls = 0;
    // Connecting does not run the callback by itself: the count is still 1 after the one signal
    // below.
    bwra::ConnectDisplayChange(&window, [&] {
        ++calls;
        checkForScaling(&window);
    });
    QCOMPARE(window.frameGeometry().size(), QSize(1000, 700));

    UseScreen(1024, 600);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    // The signal is emitted by hand with the screen's real, unchanged geometry; the new size comes
    // from the provider. The callback has run by the time emit returns, so no event loop is needed
    // before the checks.
    emit screen->geometryChanged(screen->geometry());
    QCOMPARE(calls, 1);
    QCOMPARE(window.frameGeometry().size(), QSize(1000, 591));
}

QTEST_MAIN(ScalingTest)
#include "ScalingTest.moc"
