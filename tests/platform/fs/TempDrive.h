/*
 * Gives a test a private directory tree that path lookups see as a Windows drive. The constructor
 * creates the folder, parses a one-drive description around its path and installs the result as
 * the machine override; write and folder then fill the tree. The destructor drops the override
 * before it deletes the folder, so the description never names a folder that is gone.
 */
#pragma once
// A temporary folder that stands as drive C: of a machine description while the object lives.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/machine/MachineDescription.h"

class TempDrive {
public:
    TempDrive() {
        // The pid keeps test processes running side by side apart, the counter keeps objects
        // within one process apart.
        root_ = std::filesystem::temp_directory_path() /
                ("bwr-fs-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(root_);
        auto parsed =
            machine::ParseMachineDescription(R"({"drives": {"C": ")" + root_.string() + R"("}})", root_);
        EXPECT_TRUE(parsed.machine) << parsed.error;
        override_.emplace(parsed.machine);
    }
    ~TempDrive() {
        override_.reset();
        // With an error_code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& root() const { return root_; }

    void write(const std::string& relative, const std::string& bytes) const {
        const auto p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void folder(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path root_;
    std::optional<machine::MachineOverride> override_;
};
