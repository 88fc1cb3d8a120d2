// pxe-tool: the PXE Troubleshooting Tool's window.

#include <cstdio>

#include "app/BWRPXEConfiguratorApp.h"
#include "app/LaunchLogin.h"
#include "platform/process/ProcessHardening.h"

int main(int argc, char** argv) {
    // Before anything else: no core dump or debugger of the user sees a password, and the
    // environment the process was started with keeps no copy of the launch login's.
    if (const auto notHardened = proc::HardenProcess()) {
        std::fprintf(stderr, "pxe-tool: %s\n", notHardened->c_str());
    }
    launch::TakeDhcpPassword();
    CBWRPXEConfiguratorApp app;
    return app.InitInstance(argc, argv);
}
