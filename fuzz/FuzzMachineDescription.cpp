// The machine description reader on arbitrary text: it must end in a description or in a
// short, printable error naming the place, never in a crash, a hang or an exception.

#include "FuzzInput.h"
#include "platform/machine/MachineDescription.h"

namespace {
// Real descriptions are a few KiB; past this the fuzzer only spends its time in the JSON parser.
constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::size_t kMaxMessage = 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return -1;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const machine::LoadResult r = machine::ParseMachineDescription(text, "/nonexistent/base", "fuzz.json");
    if (r.machine == nullptr) {
        if (r.error.empty()) {
            fuzz::Fail("a refused description without an error");
        }
        if (r.error.size() > kMaxMessage) {
            fuzz::Fail("an error message over 1 KiB");
        }
        for (const char c : r.error) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                fuzz::Fail("a control character in an error message");
            }
        }
    } else {
        if (!r.error.empty()) {
            fuzz::Fail("a description read with an error");
        }
        (void)r.machine->findProcess(4);
    }
    return 0;
}
