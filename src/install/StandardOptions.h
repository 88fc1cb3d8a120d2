#pragma once
// The options every program of the tool answers the same way, before anything else runs:
//   --help, -h   the program's usage on standard output, exit status 0
//   --version    the program's name and version on standard output, exit status 0
// Arguments after "--" are not looked at.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// The text --help prints: the program's usage followed by the lines of the two options.
std::string HelpText(std::string_view usage);

// The line --version prints: "NAME VERSION".
std::string VersionText(std::string_view program);

// The exit status when the command line asks for help or the version (after printing the
// answer on standard output); nothing when the program goes on. The first of the two options
// on the line wins.
std::optional<int> AnswerStandardOptions(std::string_view program, const std::vector<std::string>& args,
                                         std::string_view usage);
std::optional<int> AnswerStandardOptions(std::string_view program, int argc, char** argv,
                                         std::string_view usage);

} // namespace install
