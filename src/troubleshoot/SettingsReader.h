#pragma once
// Reads one KEY<separator>value setting from a text file of the PXE server.

#include <string>

// The value of the first line that holds both `key` (anywhere) and `separator`, with the
// stretch from the key's position as long as the separator's position plus one removed, blanks
// and tabs trimmed, double quotes dropped and every backslash not followed by another
// backslash dropped. Each remaining byte becomes one character. Empty when the file cannot be
// opened or no line qualifies.
std::wstring readSettingValue(const std::wstring& filePath, const std::wstring& key,
                              const std::wstring& separator);
