/*
 * Loads each bundled machine description and runs server detection, adapter listing, the PXE
 * server check and office determination over it in that order. The four steps share one
 * TroubleshootState per machine, so the later checks receive a state that the earlier ones have
 * already filled. The table holds the expected outcome for each file, so a change to an example
 * machine may need a change to its row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <variant>

#include "platform/machine/MachineDescription.h"
#include "troubleshoot/LocalAdapters.h"
#include "troubleshoot/OfficeDetection.h"
#include "troubleshoot/PxeServerCheck.h"
#include "troubleshoot/ServerDetection.h"

namespace {

// Keeps only the kinds, because the table lists no texts. An empty list means that no message was
// sent at all.
struct RecordedStatus : StatusMessageSink {
    void sendStatusMessage(std::int32_t kind, const std::wstring& text) override {
        kinds.push_back(kind);
        (void)text;
    }
    std::vector<std::int32_t> kinds;
};

std::filesystem::path Examples() {
    // Without the variable the path is relative to the working directory, so the test then has to
    // be started from the source root.
    const char* source = std::getenv("BWR_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "examples" / "machines";
}

} // namespace

// The bundled machines, as the demo and the other checks' tests use them.
TEST(ExampleMachines, DetectionAndThePxeServerCheck) {
    struct Case {
        const char* file;
        std::int32_t serverKind;
        std::vector<std::int32_t> statusKinds;
        std::int32_t pxeCode;
        std::int32_t pxeSeverity;
        const wchar_t* office; // nullptr: office determination fails
        const wchar_t* base;
        std::size_t adapters;
    };
    const Case cases[] = {
        {"demo.json", 2, {}, 0, 1, L"Local Office", LR"(C:\Program Files\Corvane\Bootwright\)", 2},
        {"remote-office.json",
         4,
         {},
         0,
         1,
         L"Remote Office",
         LR"(C:\Program Files\Corvane\Bootwright PXE\)",
         1},
        {"overridden.json", 2, {}, 1, 2, L"Local Office", LR"(C:\Program Files\Corvane\Bootwright\)", 1},
        {"demo-findings.json", 2, {}, 1, 2, L"Local Office", LR"(C:\Program Files\Corvane\Bootwright\)", 2},
        {"no-server.json", 0, {}, 2, 2, nullptr, nullptr, 2},
        {"two-servers.json", 5, {3}, 0, 1, L"Local Office", LR"(C:\Program Files\Corvane\Bootwright\)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto loaded = machine::LoadMachineDescription(Examples() / c.file);
        // A file that cannot be loaded ends the whole test here with the loader's error, so the
        // machines after it are not tried.
        ASSERT_TRUE(loaded.machine) << loaded.error;
        machine::MachineOverride use(loaded.machine);

        TroubleshootState state;
        RecordedStatus window;
        detectServerProducts(state, &window);
        listLocalAdapters(state);
        EXPECT_EQ(state.serverKind, c.serverKind);
        EXPECT_EQ(window.kinds, c.statusKinds);
        EXPECT_EQ(state.localAdapters.size(), c.adapters);

        const CheckResult pxe = checkPxeServer(state);
        EXPECT_EQ(pxe.code, c.pxeCode);
        EXPECT_EQ(pxe.severity, c.pxeSeverity);

        const OfficeDetermination office = determineOffice(state, 0);
        // The base folder is null in such a row as well. Taking this branch keeps both null
        // pointers out of the string comparisons below.
        if (c.office == nullptr) {
            EXPECT_TRUE(std::holds_alternative<CheckResult>(office));
        } else {
            ASSERT_TRUE(std::holds_alternative<OfficeLocation>(office));
            EXPECT_EQ(std::get<OfficeLocation>(office).officeKind, c.office);
            EXPECT_EQ(std::get<OfficeLocation>(office).baseFolder, c.base);
        }
    }
}
