#pragma once
// The command line of pxe-probe.

#include <optional>
#include <string>
#include <vector>

#include "probe/Prober.h"

struct ProbeCommandLine {
    probe::ProbeOptions options;
    bool json = false;
};

// Nothing, with a one-line reason, for wrong usage. `help` is set for --help.
std::optional<ProbeCommandLine> ParseProbeCommandLine(const std::vector<std::string>& args, bool* help,
                                                      std::string* error);

std::string ProbeUsage();
