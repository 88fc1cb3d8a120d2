// pxe-tool: the PXE Troubleshooting Tool's window.

#include "app/BWRPXEConfiguratorApp.h"

int main(int argc, char** argv) {
    CBWRPXEConfiguratorApp app;
    return app.InitInstance(argc, argv);
}
