// The wide printf-style formatter on arbitrary formats and arguments. The input is: one byte
// with the number of arguments (low 3 bits), each argument as a kind byte and its value, then
// the format, one character per byte (or per two bytes, little-endian, when the count byte's
// high bit is set). The formatter must answer with text or refuse, never read past its
// arguments, and copy a format without conversions as it is.

#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/win/WideFormat.h"

namespace {

// Log formats are a line or two; long enough for every flag, width and length combination.
constexpr std::size_t kMaxInput = 4096;

// Formats whose written widths and precisions add up to more than this are skipped: the
// formatter takes each (up to its bound of a million), and a few hundred of them only measure
// how fast memory fills, at a handful of runs a second.
constexpr long long kMaxWrittenFields = 4000000;

long long WrittenFields(std::wstring_view format) {
    long long total = 0;
    long long run = 0;
    for (const wchar_t c : format) {
        if (c >= L'0' && c <= L'9') {
            run = run > kMaxWrittenFields ? run : run * 10 + (c - L'0');
        } else {
            total += run;
            run = 0;
        }
        if (total > kMaxWrittenFields) {
            break;
        }
    }
    return total + run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return -1;
    }
    fuzz::ByteReader in(data, size);
    const std::uint8_t head = in.byte();
    const int count = head & 7;
    const bool twoByteFormat = (head & 0x80) != 0;

    // The texts the arguments point at live here until the call returns.
    std::vector<std::wstring> wide;
    std::vector<std::string> narrow;
    wide.reserve(count);
    narrow.reserve(count);
    std::vector<win::FormatArg> args;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t kind = in.byte();
        switch (kind % 9) {
        case 0:
            args.emplace_back(static_cast<std::int64_t>(in.u64()));
            break;
        case 1:
            args.emplace_back(static_cast<std::uint64_t>(in.u64()));
            break;
        case 2:
            args.emplace_back(static_cast<std::int32_t>(in.u64()));
            break;
        case 3:
            args.emplace_back(in.f64());
            break;
        case 4: {
            const std::string_view bytes = in.bytes(in.byte());
            wide.emplace_back(bytes.begin(), bytes.end());
            args.emplace_back(wide.back());
            break;
        }
        case 5:
            narrow.emplace_back(in.bytes(in.byte()));
            args.emplace_back(narrow.back());
            break;
        case 6:
            args.emplace_back(static_cast<const wchar_t*>(nullptr));
            break;
        case 7:
            args.emplace_back(static_cast<const char*>(nullptr));
            break;
        default: {
            // %p prints the pointer's bits and never follows it.
            const auto bits = static_cast<std::uintptr_t>(in.u64());
            const auto* pointer = reinterpret_cast<const void*>(bits); // NOLINT(performance-no-int-to-ptr)
            args.emplace_back(pointer);
            break;
        }
        }
    }

    std::wstring format;
    const std::string_view rest = in.rest();
    if (twoByteFormat) {
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
            format.push_back(static_cast<wchar_t>(static_cast<unsigned char>(rest[i]) |
                                                  (static_cast<unsigned char>(rest[i + 1]) << 8)));
        }
    } else {
        for (const char c : rest) {
            format.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
    }

    if (WrittenFields(format) > kMaxWrittenFields) {
        return -1;
    }
    const std::optional<std::wstring> out = win::FormatWideArgs(format, args);
    if (format.find(L'%') == std::wstring::npos && out != format) {
        fuzz::Fail("a format without conversions was not copied as it is");
    }
    return 0;
}
