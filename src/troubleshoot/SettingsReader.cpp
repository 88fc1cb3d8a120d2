/*
 * Scans a settings file line by line and returns the cleaned value of the first line that has the
 * key and the separator. Matching is done on bytes, so the key and separator are narrowed first,
 * and the value is widened only at the end. Trimming comes before unescaping, so blanks inside the
 * quotes survive.
 */
#include "troubleshoot/SettingsReader.h"

#include <string_view>

#include "logging/LogWrapper.h"
#include "platform/fs/TextFile.h"
#include "platform/win/TextConvert.h"

namespace {

std::string_view trimBlanksAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Doubled backslashes shrink to one: in "C:\\PXE\\" the first of each pair is kept because another
// follows, and the second is dropped. The result is C:\PXE\, without quotes.
std::wstring unescape(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            continue;
        }
        if (c == '\\' && (i + 1 >= text.size() || text[i + 1] != '\\')) {
            continue;
        }
        // The detour through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9
        // becomes 0x00E9.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

std::wstring readSettingValue(const std::wstring& filePath, const std::wstring& key,
                              const std::wstring& separator) {
    std::string refusal;
    auto file = winfs::TextFile::Open(filePath, &refusal);
    if (!file) {
        // A file that cannot be opened gives an empty value silently unless a reason for the
        // refusal was supplied.
        if (!refusal.empty()) {
            LogError(L"%s: %s; not read", filePath, win::Widen(refusal));
        }
        return {};
    }
    const std::string narrowKey = win::NarrowAnsi(key);
    const std::string narrowSeparator = win::NarrowAnsi(separator);

    std::string line;
    while (file->ReadLine(line)) {
        if (line.size() < narrowKey.size()) {
            continue;
        }
        const auto keyAt = line.find(narrowKey);
        if (keyAt == std::string::npos) {
            continue;
        }
        const auto separatorAt = line.find(narrowSeparator);
        if (separatorAt == std::string::npos) {
            continue;
        }
        // For KEY=abc the key is at 0 and the separator at 3, so four characters go and abc
        // remains.
        line.erase(keyAt, separatorAt + 1);
        return unescape(trimBlanksAndTabs(line));
    }
    if (file->TooLarge()) {
        LogError(L"%s: larger than 16 MiB, not read", filePath);
    }
    return {};
}
