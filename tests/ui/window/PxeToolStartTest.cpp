// pxe-tool as a process: it needs a display, reads its machine description, finds its pictures
// and its log folder from where it was started, and paints its window.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

#include "support/WatchedProcess.h"
#include "ui/window/WindowTestSupport.h"

namespace {

// Built from BWR_BINARY_DIR, so that variable must point at a build tree that already holds the
// executable.
QString toolPath() {
    return windowtest::binaryDir() + QStringLiteral("/src/app/pxe-tool");
}

// Starts from the test's own environment, so PATH, HOME and the like carry over, then drops the
// variables the tests set themselves. A value left in the caller's shell would otherwise change
// which case a test runs.
QProcessEnvironment baseEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BWR_MACHINE", "BWR_START_PAGE",
                             "BWR_REPORT_PAINT"}) {
        env.remove(QString::fromLatin1(name));
    }
    return env;
}

struct Outcome {
    // Stays -1 when the tool crashed, never started or had to be killed, so it cannot be mistaken
    // for the statuses 2 and 3 the tests expect.
    int exitCode = -1;
    QStringList stderrLines;
    QByteArray stdoutText;
};

// Runs the tool in `folder` until it ends by itself, waiting at most 60 seconds. On a timeout or a
// failed start the untouched Outcome comes back, with -1 and no output, and the caller's first
// comparison fails.
Outcome runToEnd(const QProcessEnvironment& env, const QString& folder) {
    QDir(folder).mkdir(QStringLiteral("Images")); // a program folder: a log would stay in it
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(toolPath(), {});
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // After a crash exitCode() has no meaning, so only a normal exit passes it on.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // A line ends in a newline, so splitting "a\n" gives "a" and an empty part; skipping empty
    // parts makes the size the number of real lines.
    outcome.stderrLines = QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    outcome.stdoutText = process.readAllStandardOutput();
    return outcome;
}

// A display number with no X server behind it.
QString unusedDisplay() {
    // Either trace, the socket or the lock file, marks a number as taken: with a lock file for 917
    // and nothing for 918, the result is ":918".
    for (int n = 917; n < 1000; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
            return QStringLiteral(":%1").arg(n);
        }
    }
    return QStringLiteral(":999");
}

} // namespace

// Each test starts the real executable with a Workspace as its working directory. None calls
// enter(), so the test program's own current folder never changes.
class PxeToolStartTest : public QObject {
    Q_OBJECT

private slots:
    void withoutADisplayOneLineAndStatus2_data() {
        QTest::addColumn<QString>("display");
        // The null string stands for leaving DISPLAY out altogether, not for setting it to an
        // empty value.
        QTest::newRow("no DISPLAY") << QString();
        QTest::newRow("no X server behind DISPLAY") << unusedDisplay();
    }

    void withoutADisplayOneLineAndStatus2() {
        QFETCH(QString, display);
        windowtest::Workspace folder(false);
        QProcessEnvironment env = baseEnvironment();
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            // Naming xcb makes Qt try this very display instead of picking a platform by itself.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        const Outcome outcome = runToEnd(env, folder.path());
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.stderrLines.size(), 1);
        QVERIFY2(outcome.stderrLines[0].startsWith(QStringLiteral("pxe-tool: ")),
                 qPrintable(outcome.stderrLines[0]));
        // The message must name what is wrong: the variable when it is missing, or the display
        // that could not be reached, such as ":917".
        QVERIFY(outcome.stderrLines[0].contains(display.isEmpty() ? QStringLiteral("DISPLAY") : display));
        QVERIFY(outcome.stdoutText.isEmpty());
    }

    void unreadableMachineDescriptionStops() {
        windowtest::Workspace folder(false);
        QFile broken(folder.path() + QStringLiteral("/broken.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The array is opened with [ but closed with }, so no JSON parser can accept it.
        broken.write("{ \"services\": [ }");
        broken.close();
        QProcessEnvironment env = baseEnvironment();
        // With the offscreen platform no display is needed, so the run gets past the status 2 case
        // and ends on the description.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BWR_MACHINE"), broken.fileName());
        const Outcome outcome = runToEnd(env, folder.path());
        QCOMPARE(outcome.exitCode, 3);
        QCOMPARE(outcome.stderrLines.size(), 1);
        QVERIFY2(outcome.stderrLines[0].contains(QStringLiteral("broken.json")),
                 qPrintable(outcome.stderrLines[0]));
    }

    // Started from a program folder whose Images folder is empty: the window still paints
    // without pictures, and the log is written under the current folder.
    void paintsAndLogsInTheCurrentFolder() {
        windowtest::Workspace folder(false);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Images")));
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BWR_MACHINE"),
                   windowtest::sourceDir() + QStringLiteral("/examples/machines/demo.json"));
        env.insert(QStringLiteral("BWR_REPORT_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("BWR_START_PAGE"), QStringLiteral("summary:2"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path());
        process.start(toolPath(), {});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        // Each read empties the pipe, so the pieces are gathered in `out`; the marker may arrive
        // split over two reads. The macro repeats the expression until it holds or 30 seconds
        // pass.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("pxe-tool: first paint\n"),
                                 30000);
        // A painted window keeps the tool running, which is why the test has to kill it.
        QVERIFY(process.state() == QProcess::Running);
        process.kill();
        process.waitForFinished();
        // The start page was understood.
        QVERIFY(!process.readAllStandardError().contains("pxe-tool:"));
        // `out` holds only what was read up to the first paint, so the picture lines have to be
        // printed by then.
        QVERIFY2(out.contains("pxe-tool: 0 picture files read from .\n"), out.constData());
        QVERIFY2(out.contains("pxe-tool: missing picture Images/images-skyBluePlain.png\n"), out.constData());

        const QStringList logs =
            QDir(folder.path() + QStringLiteral("/Logs")).entryList({QStringLiteral("BWR_PXE_Tool*.log")});
        QCOMPARE(logs.size(), 1);
        QFile log(folder.path() + QStringLiteral("/Logs/") + logs[0]);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // Checks both directions: an ordinary user's log must have the line, and root's must not.
        QCOMPARE(text.contains("Not running as root"), geteuid() != 0);
    }

    // Logging in at launch to a server that never answers, the tool has taken the password out
    // of its environment, and the kernel keeps it from being dumped or traced by its user.
    void hidesTheLaunchPasswordWhileItRuns() {
        windowtest::Workspace folder(false);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Images"))); // its log stays here
        const std::string path = folder.path().toStdString();
        QVERIFY(testsupport::PrepareFolder(path));
        // Declared before the tool, so it is destroyed after it and the server outlives the
        // process that talks to it.
        testsupport::SilentListener listener;
        QVERIFY(listener.Port() != 0);
        const std::string secret = "launch-secret-8d41e7";
        const std::string machine =
            (windowtest::sourceDir() + QStringLiteral("/examples/machines/demo.json")).toStdString();
        testsupport::WatchedProcess tool(
            {toolPath().toStdString(),
             {},
             {"PATH=/usr/bin:/bin", "HOME=" + path, "XDG_RUNTIME_DIR=" + path, "QT_QPA_PLATFORM=offscreen",
              "BWR_MACHINE=" + machine, "BWR_START_PAGE=connected", "BWR_DHCP_SERVER=127.0.0.1",
              "BWR_DHCP_USER=pxe-admin", "BWR_DHCP_PORT=" + std::to_string(listener.Port()),
              "BWR_DHCP_PASSWORD=" + secret},
             path});
        // The request shows that the login is under way, and without an answer it stays so;
        // looking earlier would race with the tool's startup.
        QVERIFY2(listener.WaitForRequest(std::chrono::seconds(60)), "pxe-tool did not reach the server");
        const std::optional<bool> dumpable = tool.Dumpable();
        QVERIFY2(dumpable.has_value(), "the tool runs as another user than root");
        QVERIFY(!*dumpable);
        const std::optional<std::string> environ = tool.Environ();
        if (geteuid() == 0) {
            QVERIFY2(environ.has_value(), "root reads every process's environment");
            // Finding a variable that was left alone proves the environment was really read, so
            // the missing password below is not just an empty result.
            QVERIFY(environ->find("BWR_DHCP_SERVER=127.0.0.1") != std::string::npos);
            QVERIFY2(environ->find(secret) == std::string::npos, "the password is still in the environment");
        } else {
            // For a process that is not dumpable, Linux gives its /proc entries to root, so an
            // ordinary user's read is refused.
            QVERIFY2(!environ.has_value(), "another process of the user reads the environment");
        }
    }

    // Started from a home folder, as the menu starts it: the pictures come from the data folder
    // beside the executable (the build tree mirrors the installed layout) and the log goes to
    // the user's state folder. Root's log would go to /var/log: as root the tool runs as nobody.
    void findsItsPicturesAndLogsUnderTheStateFolderFromAHomeFolder() {
        windowtest::Workspace home(false);
        QStringList command{toolPath()};
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) {
                QSKIP("needs the user nobody and setpriv to run as an ordinary user");
            }
            // The temporary folder belongs to root and is closed to others, so nobody could not
            // enter it or write there.
            QVERIFY(chown(home.path().toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) == 0);
            command = QStringList{QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=nobody"),
                                  QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--")} +
                      command;
        }
        QProcessEnvironment env = baseEnvironment();
        // Without it the state folder falls back to .local/state under HOME, where the test looks.
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BWR_MACHINE"),
                   windowtest::sourceDir() + QStringLiteral("/examples/machines/demo.json"));
        env.insert(QStringLiteral("BWR_REPORT_PAINT"), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        // takeFirst() leaves only the arguments in the list: none for an ordinary user, and for
        // root setpriv's options followed by the tool's path.
        process.start(command.takeFirst(), command);
        QVERIFY(process.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("pxe-tool: first paint\n"),
                                 30000);
        process.kill();
        process.waitForFinished();

        const QByteArray dataFolder =
            QDir::cleanPath(windowtest::binaryDir() + QStringLiteral("/src/share/pxe-tool")).toUtf8();
        // The leading space lets any count match; the check for "0 picture" further down rules out
        // zero.
        QVERIFY2(out.contains(" picture files read from " + dataFolder + "\n"), out.constData());
        QVERIFY2(!out.contains("missing picture"), out.constData());
        QVERIFY2(!out.contains("pxe-tool: 0 picture"), out.constData());
        const QString state = home.path() + QStringLiteral("/.local/state/pxe-tool");
        QCOMPARE(QDir(state).entryList({QStringLiteral("BWR_PXE_Tool*.log")}).size(), 1);
        QVERIFY(!QDir(home.path()).exists(QStringLiteral("Logs")));
    }
};

QTEST_MAIN(PxeToolStartTest)
#include "PxeToolStartTest.moc"
