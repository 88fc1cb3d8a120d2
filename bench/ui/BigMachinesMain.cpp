// Writes the machine descriptions at the limits (BigMachines.h) into a folder, for a look at the
// window on them (scripts/screenshot) or a profile:
//
//   bench_ui_big_machines FOLDER

#include <cstdio>
#include <exception>

#include "BigMachines.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_ui_big_machines FOLDER\n", stderr);
        return 64;
    }
    try {
        for (const auto& machine : bigmachines::WriteAll(BWR_SOURCE_DIR, argv[1])) {
            std::printf("%s\t%s\t%s\n", machine.name.c_str(), machine.startPage.c_str(),
                        machine.file.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ui_big_machines: %s\n", e.what());
        return 1;
    }
    return 0;
}
