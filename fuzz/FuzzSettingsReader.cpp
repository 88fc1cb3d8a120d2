// The settings reader on arbitrary file contents: the input is written to a file of its own
// and read back through the same text-file layer the media check uses, once with the key and
// separator the media check asks for and once with the edge cases of a one-character key and
// an empty separator.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "troubleshoot/SettingsReader.h"

namespace {

// Settings files are a few lines; the reader's own cap (16 MiB) is tested in its unit tests.
constexpr std::size_t kMaxInput = 64 * 1024;

struct InputFile {
    std::string path;
    int fd = -1;

    InputFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bwr-fuzz-settings-XXXXXX";
        fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            fuzz::Fail("cannot make the input file");
        }
        path = pattern;
    }
    ~InputFile() {
        ::close(fd);
        ::unlink(path.c_str());
    }

    void write(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd, 0) != 0) {
            fuzz::Fail("cannot empty the input file");
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) {
                fuzz::Fail("cannot write the input file");
            }
            done += static_cast<std::size_t>(n);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return -1;
    }
    static InputFile file;
    file.write(data, size);
    const std::wstring path(file.path.begin(), file.path.end());

    const std::wstring value = readSettingValue(path, L"TFTP_ROOT_DIRECTORY", L"=");
    if (value.size() > size) {
        fuzz::Fail("a value longer than the file");
    }
    const std::wstring oneCharKey(1, size > 0 ? static_cast<wchar_t>(data[0] & 0x7F) : L'K');
    (void)readSettingValue(path, oneCharKey, L"");
    (void)readSettingValue(path, L"=", oneCharKey);
    return 0;
}
