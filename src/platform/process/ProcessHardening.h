#pragma once
// Keeping a password out of reach of the rest of the machine while a tool runs: no core dump,
// no tracer of the same user, and no copy left in the environment the process was started with.
//
// Both are meant for the very start of main(), before any thread is started and before anything
// else reads the environment.

#include <optional>
#include <string>

#include "platform/wnet/SecretText.h"

namespace proc {

// Turns off core dumps (RLIMIT_CORE 0, soft and hard) and makes the process non-dumpable, which
// also keeps debuggers of the same user from attaching and closes /proc/<pid>/environ, mem and
// the like to other processes of the same user. Nothing when it is done, else what failed.
std::optional<std::string> HardenProcess();

// Whether the process can be dumped and traced by its own user (PR_GET_DUMPABLE).
bool IsDumpable();

// Takes the variable `name` out of the environment: its value (read as UTF-8), or nothing when
// it is not set. Every `name=value` entry has its value overwritten with zeros where it lies,
// the environment block the process was started with included (what /proc/<pid>/environ
// shows), and the variable is removed. Not thread-safe, like setenv.
std::optional<wnet::SecretText> TakeEnvironmentSecret(const char* name);

} // namespace proc
