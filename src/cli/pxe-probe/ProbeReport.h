#pragma once
// The report of a probe: a text for people, JSON for scripts.

#include <string>

#include "probe/Prober.h"

std::string ProbeText(const probe::ProbeRun& run);
std::string ProbeJson(const probe::ProbeRun& run);

// One line per architecture for the log.
std::string ProbeLogLine(const probe::ArchResult& arch, bool fetchWanted);
