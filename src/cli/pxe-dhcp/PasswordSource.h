#pragma once
// Where pxe-dhcp takes the password from, the first that applies:
//   --password-file FILE  the first line of a file private to the user (a regular file of the
//                         user's own, no permission for group or others)
//   --password-stdin      the first line of standard input (a pipe or a file, not a terminal)
//   BWR_DHCP_PASSWORD     taken out of the environment at start (proc::TakeEnvironmentSecret)
//   a prompt on the terminal with echo turned off
// Never from the command line. A trailing CR of the line is dropped; the line may be at most
// kMaxPasswordBytes long and may not be empty. Every buffer the password passes through is
// wiped.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/wnet/SecretText.h"

inline constexpr std::size_t kMaxPasswordBytes = 4096;

struct PasswordOptions {
    std::string file;           // --password-file; empty when not given
    bool standardInput = false; // --password-stdin
};

// The password, or nothing with the reason in `error` (a file that is not private, no terminal
// to ask on, input ended). `fromEnvironment` is what BWR_DHCP_PASSWORD held, if it was set.
std::optional<std::wstring> ReadPassword(const PasswordOptions& options,
                                         std::optional<wnet::SecretText> fromEnvironment,
                                         const std::wstring& prompt, std::string* error);
