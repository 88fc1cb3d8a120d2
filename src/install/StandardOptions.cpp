/*
 * Answers the help and version options on standard output and turns the outcome into an exit
 * status. The argc/argv overload copies the arguments into a vector and hands them to the other
 * overload, which builds the answer with HelpText or VersionText.
 */
#include "install/StandardOptions.h"

#include <cstdio>

#include "install/BuildInfo.h"

namespace install {

std::string HelpText(std::string_view usage) {
    std::string text(usage);
    // Usage without a final newline gets one, so the option lines start on their own line; empty
    // usage adds no blank line.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "  --help        show this help and exit\n"
            "  --version     show the version and exit\n";
    return text;
}

std::string VersionText(std::string_view program) {
    return std::string(program) + " " + kVersion + "\n";
}

std::optional<int> AnswerStandardOptions(std::string_view program, const std::vector<std::string>& args,
                                         std::string_view usage) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        std::string answer;
        if (arg == "--help" || arg == "-h") {
            answer = HelpText(usage);
        } else if (arg == "--version") {
            answer = VersionText(program);
        } else {
            // Unknown arguments are passed over, so --help after them is still found.
            continue;
        }
        std::fwrite(answer.data(), 1, answer.size(), stdout);
        // A closed or full standard output is a failure the caller's shell should see.
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

std::optional<int> AnswerStandardOptions(std::string_view program, int argc, char** argv,
                                         std::string_view usage) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return AnswerStandardOptions(program, args, usage);
}

} // namespace install
