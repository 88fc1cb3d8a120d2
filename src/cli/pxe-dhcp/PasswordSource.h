#pragma once
// Where pxe-dhcp takes the password from: BWR_DHCP_PASSWORD (removed from the environment once
// read), or a prompt on the terminal with echo turned off. Never from the command line.

#include <optional>
#include <string>

// The password, or nothing with the reason in `error` (no terminal to ask on, input ended).
std::optional<std::wstring> ReadPassword(const std::wstring& prompt, std::string* error);
