#pragma once
// Reading the fields of a machine description: each reader names the place (a JSON pointer)
// and the problem when a field is not what the format says.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine/DescriptionLimits.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/Printable.h"

namespace machine::detail {

using nlohmann::json;

// A problem at one place of the description. The place is shown escaped and cut short; a
// value quoted in the problem goes through shown().
struct DescriptionError : std::runtime_error {
    DescriptionError(const std::string& place, const std::string& problem)
        : std::runtime_error(win::Printable(place, 200) + ": " + problem) {}
};

// A value from the description as a message quotes it: escaped and cut short.
inline std::string shown(const std::string& value) {
    return win::Printable(value, 64);
}

std::wstring lowered(std::wstring text);
std::string escapeToken(const std::string& key);

void expectObject(const json& j, const std::string& place);
void expectArray(const json& j, const std::string& place);
// A string that is compared, never kept (a state, a step, a type name).
std::string str(const json& j, const std::string& place);
// A text that is kept: at most `limit` UTF-16 code units (DescriptionLimits.h).
std::string text(const json& j, const std::string& place, std::size_t limit);
std::wstring wtext(const json& j, const std::string& place, std::size_t limit);
// A name (an object's key) of at most `limit` UTF-16 code units.
void checkName(const std::string& name, const std::string& place, std::size_t limit);
// An array or object of at most `limit` entries.
void checkCount(const json& j, const std::string& place, std::size_t limit);
std::int64_t integer(const json& j, const std::string& place, std::int64_t min, std::int64_t max);
DWORD dword(const json& j, const std::string& place);
bool boolean(const json& j, const std::string& place);
std::string ipv4(const json& j, const std::string& place);
// {"$error": N} -> N
std::optional<std::int64_t> errorOf(const json& j, const std::string& place);
void onlyKeys(const json& j, const std::string& place, std::initializer_list<const char*> keys);
// A text as Windows stores it in the registry: UTF-16LE, optionally with its terminator.
std::vector<std::uint8_t> utf16(const std::wstring& text, bool terminator);

// The sections.
Registry readRegistry(const json& j, const std::string& place);
Services readServices(const json& root);
UdpTable readUdp(const json& j, const std::string& place);
std::vector<Process> readProcesses(const json& j, const std::string& place);
Adapters readAdapters(const json& j, const std::string& place);
std::map<wchar_t, std::filesystem::path> readDrives(const json& j, const std::string& place,
                                                    const std::filesystem::path& base);
Firewall readFirewall(const json& j, const std::string& place);
SecurityCenter readSecurityCenter(const json& j, const std::string& place);

} // namespace machine::detail
