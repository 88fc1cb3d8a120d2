#include "platform/process/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win/TextConvert.h"

extern char** environ;

namespace proc {

namespace {

void zero(char* data, std::size_t size) {
    volatile char* p = data;
    while (size-- > 0) {
        *p++ = 0;
    }
}

} // namespace

std::optional<std::string> HardenProcess() {
    std::string failed;
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) {
        failed = std::string("core dumps stay on: ") + std::strerror(errno);
    }
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        failed +=
            (failed.empty() ? "" : "; ") + std::string("the process stays dumpable: ") + std::strerror(errno);
    }
    if (failed.empty()) {
        return std::nullopt;
    }
    return failed;
}

bool IsDumpable() {
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
}

std::optional<wnet::SecretText> TakeEnvironmentSecret(const char* name) {
    const std::string_view key(name);
    if (environ == nullptr || key.empty() || key.find('=') != std::string_view::npos) {
        return std::nullopt;
    }
    // Every entry of the name: a process can be started with the same name more than once, and
    // getenv sees only the first.
    std::vector<std::pair<char*, std::size_t>> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name, key.size()) == 0 && (*entry)[key.size()] == '=') {
            char* value = *entry + key.size() + 1;
            values.emplace_back(value, std::strlen(value));
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    std::wstring wide = win::Widen(std::string_view(values.front().first, values.front().second));
    wnet::SecretText secret(wide);
    wnet::WipeText(wide);
    // The entries leave the table first: their bytes stay where they are (the start-up block is
    // never freed, nor are strings setenv made), and are overwritten after.
    unsetenv(name);
    for (const auto& [value, size] : values) {
        zero(value, size);
    }
    return secret;
}

} // namespace proc
