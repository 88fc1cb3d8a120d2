#include "app/BWRPXEConfiguratorApp.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/LaunchOptions.h"
#include "controls/Pictures.h"
#include "install/BuildInfo.h"
#include "install/InstallLayout.h"
#include "logging/LogWrapper.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/DhcpServerModule.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/TextConvert.h"
#include "ui/AppIdentity.h"
#include "ui/BWRPXEConfiguratorDlg.h"

namespace {

const char* const kProgram = "pxe-tool";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

[[noreturn]] void failNoDisplay() {
    const std::string display = environment("DISPLAY");
    if (display.empty()) {
        std::fprintf(stderr,
                     "%s: no display: set DISPLAY to an X server (or WAYLAND_DISPLAY) to show the window\n",
                     kProgram);
    } else {
        std::fprintf(stderr, "%s: cannot open the display %s\n", kProgram, display.c_str());
    }
    std::fflush(stderr);
    std::_Exit(CBWRPXEConfiguratorApp::kNoDisplay);
}

// Qt's messages while it opens the display. A platform that cannot start ends in a fatal
// message: one line names the display instead, and the process ends with its own status.
std::vector<QString>* heldMessages = nullptr;

void holdStartupMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type == QtFatalMsg) {
        failNoDisplay();
    }
    if (heldMessages != nullptr) {
        heldMessages->push_back(message);
    }
}

bool hasDisplay() {
    return !environment("QT_QPA_PLATFORM").empty() || !environment("DISPLAY").empty() ||
           !environment("WAYLAND_DISPLAY").empty();
}

} // namespace

int CBWRPXEConfiguratorApp::InitInstance(int& argc, char** argv) {
    if (!hasDisplay()) {
        failNoDisplay();
    }
    if (auto error = machine::LoadMachineFromEnvironment()) {
        std::fprintf(stderr, "%s: cannot read the machine description: %s\n", kProgram, error->c_str());
        return kBadDescription;
    }

    // The log starts before anything else of the program runs. A log that cannot start has been
    // reported to the system log; the program goes on without it.
    InitLogger(L"BWR_PXE_Tool", L"Logs", install::ProgramLogFolder());
    if (geteuid() != 0) {
        LogInfo(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__,
                L"Not running as root: the owners of other users' processes and the firewall ruleset of "
                L"this host cannot be read");
    }
    // The DHCP server is reached through its management API by the DHCP server module, which
    // the first login loads from the package's module folder; what goes wrong there is logged.
    dhcpsapi::DhcpModuleReports reports;
    reports.error = [](const std::string& detail) {
        LogError(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__, win::Widen(detail));
    };
    reports.loaded = [](const std::string& detail) {
        LogInfo(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__, win::Widen(detail));
    };
    dhcpsapi::InstallDhcpServerModule(install::ModuleFolder() / install::kDhcpServerModuleFile,
                                      std::move(reports));
    dhcpsapi::RegisterModule();

    std::vector<QString> startupMessages;
    heldMessages = &startupMessages;
    const QtMessageHandler previousHandler = qInstallMessageHandler(holdStartupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    heldMessages = nullptr;
    for (const QString& message : startupMessages) {
        qWarning("%s", qUtf8Printable(message));
    }

    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setApplicationDisplayName(ui::kApplicationName);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(install::kApplicationId));
    // Installed and started from any folder, the pictures come from the package's data folder.
    controls::SetPictureFolder(QString::fromStdString(install::PictureBaseFolder().string()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/icon-155.png")));

    CBWRPXEConfiguratorDlg mainWindow;
    launch::ApplyLaunchOptions(mainWindow);
    mainWindow.exec();
    return 0;
}
