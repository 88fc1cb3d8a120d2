// pxe-tool: the PXE Troubleshooting Tool's window.

#include <cstdio>

#include "app/BWRPXEConfiguratorApp.h"
#include "app/LaunchLogin.h"
#include "install/StandardOptions.h"
#include "platform/process/ProcessHardening.h"

namespace {

const char* const kUsage =
    "usage: pxe-tool [--help | --version]\n"
    "  Opens the PXE Troubleshooting Tool's window (needs a display: DISPLAY or WAYLAND_DISPLAY).\n"
    "  BWR_MACHINE=file.json  judge the machine that the description describes\n"
    "  The log goes to ~/.local/state/pxe-tool/ ($XDG_STATE_HOME/pxe-tool/; /var/log/pxe-tool/ for\n"
    "  root), or to Logs/ when started from a folder that holds Images/. See pxe-tool(1).\n";

} // namespace

int main(int argc, char** argv) {
    // Help and version need no display and touch nothing.
    if (const auto answered = install::AnswerStandardOptions("pxe-tool", argc, argv, kUsage)) {
        return *answered;
    }
    // Before anything else: no core dump or debugger of the user sees a password, and the
    // environment the process was started with keeps no copy of the launch login's.
    if (const auto notHardened = proc::HardenProcess()) {
        std::fprintf(stderr, "pxe-tool: %s\n", notHardened->c_str());
    }
    launch::TakeDhcpPassword();
    CBWRPXEConfiguratorApp app;
    return app.InitInstance(argc, argv);
}
