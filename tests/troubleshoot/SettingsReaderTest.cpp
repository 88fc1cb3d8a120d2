/*
 * Checks how readSettingValue finds a key in a settings file and cleans up its value. Files are
 * written below the fixture's C folder and read back through Windows paths. The first test fixes
 * the parsing rules line by line; the others cover files that are missing, too large or not
 * regular, all of which give empty text. The last one reads in a child process so that a blocking
 * read cannot hang the run.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fs/TextFile.h"
#include "platform/win/LastError.h"
#include "platform/win/TextConvert.h"
#include "support/InChild.h"
#include "support/NonRegularFiles.h"
#include "troubleshoot/CheckFixture.h"
#include "troubleshoot/SettingsReader.h"

namespace {

// Adds nothing to the base fixture; it gives these tests their own suite name.
class SettingsReader : public checktest::CheckTest {};

TEST_F(SettingsReader, ReadsTheValueAsTheServerWritesIt) {
    useMachine(checktest::json::object());
    // Two MiB of one letter. The row using it has two such lines, the second with a separator but
    // no key, and stays well below the size limit.
    const std::string longLine(2 << 20, 'q');
    struct Case {
        const char* name;
        // A std::string can hold zero bytes. The row that starts with one passes its length,
        // because a plain literal would end there.
        std::string text;
        std::wstring value;
    };
    // The odd results follow one rule: starting at the key, as many characters go as lie up to and
    // including the line's first separator. In "X=1 TFTP_ROOT..." that is two, so only "TF" goes.
    // In "#TFTP_ROOT_DIRECTORY=C:" it is 21, one more than key and separator, so the C goes too.
    const Case cases[] = {
        {"plain, doubled backslashes", "TFTP_ROOT_DIRECTORY=C:\\\\Media\\\\PXE_BOOT\\\\\n",
         L"C:\\Media\\PXE_BOOT\\"},
        {"spaces around the separator", "TFTP_ROOT_DIRECTORY = C:\\\\x\\\\ \n", L"C:\\x\\"},
        {"tabs and blanks at both ends", "\t TFTP_ROOT_DIRECTORY=\t C:\\\\x\\\\\t \n", L"C:\\x\\"},
        {"single backslashes are dropped", "TFTP_ROOT_DIRECTORY=C:\\Media\\PXE_BOOT\\\n", L"C:MediaPXE_BOOT"},
        {"a run of n backslashes leaves n - 1", "TFTP_ROOT_DIRECTORY=a\\\\\\b\\\\\\\\c\n", L"a\\\\b\\\\\\c"},
        {"double quotes are dropped", "TFTP_ROOT_DIRECTORY=\"C:\\\\Program Files\\\\PXE\\\\\"\n",
         L"C:\\Program Files\\PXE\\"},
        {"the first line with key and separator wins, commented or not",
         "#TFTP_ROOT_DIRECTORY=C:\\\\old\\\\\nTFTP_ROOT_DIRECTORY=C:\\\\new\\\\\n", L"#:\\old\\"},
        {"the separator is searched from the start of the line", "X=1 TFTP_ROOT_DIRECTORY=C:\\\\x\n",
         L"X=1 TP_ROOT_DIRECTORY=C:\\x"},
        {"lines without the separator or the key are skipped",
         "TFTP_ROOT_DIRECTORY C:\\\\x\nOTHER=1\nTFTP_ROOT_DIRECTORY=C:\\\\y\n", L"C:\\y"},
        {"CR LF endings", "A=1\r\nTFTP_ROOT_DIRECTORY=C:\\\\x\\\\\r\nB=2\r\n", L"C:\\x\\"},
        {"no line feed at the end", "TFTP_ROOT_DIRECTORY=C:\\\\x\\\\", L"C:\\x\\"},
        {"very long lines before the key", longLine + "\n" + longLine + "=\nTFTP_ROOT_DIRECTORY=C:\\\\x\n",
         L"C:\\x"},
        {"binary bytes around the key",
         std::string("\0\xFF\x01\n", 4) + "TFTP_ROOT_DIRECTORY=C:\\\\\xE9t\xE9\n", L"C:\\\u00e9t\u00e9"},
        {"a Ctrl-Z ends the text", "A=1\n\x1A\nTFTP_ROOT_DIRECTORY=C:\\\\x\n", L""},
        {"key without value", "TFTP_ROOT_DIRECTORY=\n", L""},
        {"no such key", "TFTP_ROOT=C:\\\\x\n", L""},
        {"empty file", "", L""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        file("conf/tftpSettings.conf", tc.text);
        // The folder was created as conf, so every row also relies on a lookup that ignores case.
        EXPECT_EQ(readSettingValue(L"C:\\CONF\\tftpSettings.conf", L"TFTP_ROOT_DIRECTORY", L"="), tc.value);
    }
}

TEST_F(SettingsReader, FilesThatCannotBeOpenedGiveEmptyText) {
    useMachine(checktest::json::object());
    folder("conf/folder.conf");
    // A missing file, a folder, an unmapped drive and an empty path. A key without a value gives
    // the same empty text, so a caller cannot tell these apart.
    for (const wchar_t* path : {L"C:\\conf\\missing.conf", L"C:\\conf\\folder.conf", L"Z:\\x.conf", L""}) {
        EXPECT_EQ(readSettingValue(path, L"TFTP_ROOT_DIRECTORY", L"="), L"");
    }
}

TEST_F(SettingsReader, AFileLargerThanTheLimitIsNotRead) {
    useMachine(checktest::json::object());
    folder("conf");
    // 16 MiB of nothing (a sparse file), then the key.
    const std::filesystem::path big = dir_ / "C" / "conf" / "big.conf";
    file("conf/big.conf", "");
    std::filesystem::resize_file(big, winfs::TextFile::kMaxBytes);
    // The appended line takes the file just past the limit, and the leading line feed puts the key
    // on a line of its own. The temporary stream closes at the end of the statement, so the text
    // is on disk before the read.
    std::ofstream(big, std::ios::app) << "\nTFTP_ROOT_DIRECTORY=C:\\\\x\n";
    EXPECT_EQ(readSettingValue(L"C:\\conf\\big.conf", L"TFTP_ROOT_DIRECTORY", L"="), L"");
}

// A settings file that is a FIFO nobody writes to, a device, a socket or a folder is refused at
// once with what it is, never waited on (each read runs in a child that is killed after 20 s).
TEST_F(SettingsReader, FilesThatAreNotRegularAreRefusedAtOnce) {
    useMachine(checktest::json::object());
    folder("conf");
    std::vector<testsupport::SpecialFile> specials;
    ASSERT_TRUE(testsupport::MakeSpecialFiles(dir_ / "C" / "conf", "", ".conf", &specials));
    for (const auto& special : specials) {
        SCOPED_TRACE(special.name);
        const std::wstring path = L"C:\\conf\\" + win::Widen(special.name);
        const auto outcome = testsupport::InChild(std::chrono::seconds(20), [&] {
            std::string refusal;
            const bool opened = winfs::TextFile::Open(path, &refusal) != nullptr;
            const std::wstring value = readSettingValue(path, L"TFTP_ROOT_DIRECTORY", L"=");
            // What the child stores in captured variables does not reach the parent, so all
            // findings travel back in one string: opened or refused, last error, reason, value.
            // The error is taken after both calls.
            return std::string(opened ? "opened" : "refused") + "|" + std::to_string(win::GetLastError()) +
                   "|" + refusal + "|" + win::Narrow(value);
        });
        // An empty outcome means the child did not finish in time, and it must not be dereferenced
        // below.
        ASSERT_TRUE(outcome) << "the read blocked";
        // Error 5 is the Windows code for access denied. Nothing follows the last bar because the
        // value has to be empty.
        EXPECT_EQ(*outcome, "refused|5|" + special.reason + "|");
    }
}

} // namespace
