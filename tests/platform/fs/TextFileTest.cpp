/*
 * Checks how file bytes are split into lines in text mode and which error a failed open leaves.
 * Each case puts its bytes into a host folder standing as drive C:, opens them by Windows path and
 * compares the lines that readAll collects.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/TempDrive.h"
#include "platform/fs/TextFile.h"
#include "platform/win/LastError.h"

namespace {

std::vector<std::string> readAll(const wchar_t* path) {
    std::vector<std::string> lines;
    auto file = winfs::TextFile::Open(path);
    EXPECT_TRUE(file) << "last error " << win::GetLastError();
    if (file) {
        std::string line;
        while (file->ReadLine(line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(TextFile, ReadsLinesInTextMode) {
    using Lines = std::vector<std::string>;
    const std::string longLine(1 << 20, 'x');
    const std::string chunkMinusOne(64 * 1024 - 1, 'y'); // its CR ends a read chunk, its LF starts the next
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    // The Ctrl-Z literal is split in two because a hex escape swallows the hex digits after it, so
    // the c would become part of the escape. The binary case gives its length, 5, because a plain
    // conversion to std::string stops at the zero byte.
    const Case cases[] = {
        {"line feeds", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR stays", "a\rb\n", {"a\rb"}},
        {"only the CR before LF goes", "a\r\r\n", {"a\r"}},
        {"no line feed at the end", "a\nlast", {"a", "last"}},
        {"empty file", "", {}},
        {"empty lines", "\n\n", {"", ""}},
        {"Ctrl-Z ends the file",
         "a\nb\x1A"
         "c\nd\n",
         {"a", "b"}},
        {"binary bytes", std::string("k\0v\xFF\n", 5), {std::string("k\0v\xFF", 4)}},
        {"long line", longLine + "\nb", {longLine, "b"}},
        {"CR LF across chunks", chunkMinusOne + "\r\nz", {chunkMinusOne, "z"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempDrive c;
        c.write("f.txt", tc.bytes);
        // The file was written as f.txt, so opening F.TXT also needs the lookup to ignore case.
        EXPECT_EQ(readAll(L"C:\\F.TXT"), tc.lines);
    }
}

TEST(TextFile, OpenFailuresSetTheLastError) {
    TempDrive c;
    c.folder("folder");
    struct Case {
        const wchar_t* path;
        win::DWORD error;
    };
    for (const Case& tc : {Case{L"C:\\missing.conf", win::ERROR_FILE_NOT_FOUND},
                           Case{L"C:\\missing\\a.conf", win::ERROR_PATH_NOT_FOUND},
                           Case{L"C:\\folder", win::ERROR_ACCESS_DENIED}}) {
        // Cleared for each case, or the code left by the previous one could pass for this one's.
        win::SetLastError(0);
        EXPECT_EQ(winfs::TextFile::Open(tc.path), nullptr);
        EXPECT_EQ(win::GetLastError(), tc.error);
    }
}

} // namespace
