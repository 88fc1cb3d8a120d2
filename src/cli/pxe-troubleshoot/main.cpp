// pxe-troubleshoot: the troubleshooting run of the desktop tool for servers without a display
// and for scripts. It detects the server products, lists the adapters, runs the four checks
// once against this machine (or the machine description named by BWR_MACHINE) and prints the
// report on standard output: a table, or JSON with --json. It logs where the desktop tool
// does (install/InstallLayout.h).
//
// Exit status: 0 all checks succeeded, 1 the worst result is a warning (or has no severity),
// 2 a check failed, 3 the machine description cannot be read, 64 wrong usage.

#include <cstdio>
#include <iostream>
#include <string_view>

#include "TroubleshootReport.h"
#include "install/InstallLayout.h"
#include "install/StandardOptions.h"
#include "logging/LogWrapper.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/Printable.h"
#include "platform/win/TextConvert.h"
#include "troubleshoot/LocalAdapters.h"
#include "troubleshoot/OfficeDetection.h"
#include "troubleshoot/ServerDetection.h"
#include "troubleshoot/TroubleshootRun.h"

namespace {

constexpr int kBadDescription = 3;
constexpr int kUsage = 64;

const char* const kUsageText =
    "usage: pxe-troubleshoot [--json]\n"
    "  Runs the PXE troubleshooting checks on this machine and prints the results.\n"
    "  --json        print the report as JSON\n"
    "  BWR_MACHINE=file.json  judge the machine that the description describes\n";

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = install::AnswerStandardOptions("pxe-troubleshoot", argc, argv, kUsageText)) {
        return *answered;
    }
    bool asJson = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            asJson = true;
        } else {
            std::cerr << argv[0] << ": unknown option '" << win::Printable(arg) << "'\n";
            std::cerr << kUsageText;
            return kUsage;
        }
    }

    if (auto error = machine::LoadMachineFromEnvironment()) {
        std::cerr << argv[0] << ": cannot read the machine description: " << *error << "\n";
        return kBadDescription;
    }
    const std::wstring logFolder = install::ProgramLogFolder();
    if (InitLogger(L"BWR_PXE_Tool", L"Logs", logFolder) == 0) {
        std::cerr << argv[0] << ": the log could not be started in " << win::Printable(win::Narrow(logFolder))
                  << "/; going on without it\n";
    }

    TroubleshootState state;
    StatusMessageCollector statusBar;
    detectServerProducts(state, &statusBar);
    listLocalAdapters(state);
    const std::wstring office = officeText(state);
    LogInfo(L"%s", office);
    runTroubleshooting(state);

    const std::string report = asJson ? jsonReport(state, statusBar.messages, office)
                                      : tableReport(state, statusBar.messages, office);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return exitStatusFor(state);
}
