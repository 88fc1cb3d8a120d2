/*
 * Runs checkPxeMedia against a fake C: drive and a fake set of services, then compares the result,
 * the office fields in the state and the log. Services lead to an install folder, the folder to a
 * settings file, and its TFTP_ROOT_DIRECTORY value to the boot files that must exist. The first
 * test keeps a local office fixed and varies the settings and files from a table. The second
 * varies the services, which decide between a local office, a remote office and failure. Both use
 * a log that keeps growing during a test, so lines from earlier steps have to be told apart from
 * new ones.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/win/LastError.h"
#include "troubleshoot/CheckFixture.h"
#include "troubleshoot/PxeMediaCheck.h"

namespace {

using checktest::json;
using Lines = std::vector<std::string>;

const std::string kPxe = "Corvane Bootwright PXE Server";
const std::string kFleetdesk = "FleetdeskServer";
const std::string kDistribution = "Corvane Vantor - Distribution Server";
// Relative to C:, and inside the central server's folder that localOffice() sets up. A test with
// another install folder has to write its settings elsewhere.
const std::string kSettings = "Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf";

class PxeMediaCheck : public checktest::CheckTest {
public:
    // The PXE server inside the Bootwright central server's folder: a local office whose
    // settings lie under C:\Program Files\Corvane\Server\.
    void localOffice() {
        json m;
        addService(m, kPxe, "running", "\"C:\\Program Files\\Corvane\\Server\\PXE\\bin\\pxesvc.exe\"");
        addService(m, kFleetdesk, "running", "\"C:\\Program Files\\Corvane\\Server\\bin\\fd.exe\"");
        useMachine(m);
    }

    // The five boot files for the TFTP root `root` (host path below C:, ending in '/').
    void bootFiles(const std::string& root) {
        // The names are simply appended to the root, hence the required '/'. The last one climbs
        // out of it: for Media/Office1/PXE_BOOT/ the image lands in Media/Office1/media/sources/,
        // beside PXE_BOOT.
        for (const char* f : {"EFI/Boot/bootx64.efi", "boot/pxeboot.n12", "boot/BCD", "boot/boot.sdi",
                              "../media/sources/boot.wim"}) {
            file(root + f);
        }
    }

    // The "Missing file path:" lines among the log lines after the first `skip`.
    Lines missingLines(std::size_t skip = 0) const {
        Lines out;
        const auto all = logMessages();
        // Log order is kept, so callers also check the order in which files are reported. A skip
        // at or past the end gives an empty list.
        for (std::size_t i = skip; i < all.size(); ++i) {
            const std::string& m = all[i];
            if (m.starts_with("Missing file path:")) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(PxeMediaCheck, Media) {
    // Backslashes are escaped twice, once for C++ and once for the settings format: four here are
    // two in the file and one in the value that is read.
    const std::string rootLine = "TFTP_ROOT_DIRECTORY=C:\\\\Media\\\\Office1\\\\PXE_BOOT\\\\\n";
    // Each line is the TFTP root with a relative name appended, and ".." stays unresolved. The
    // comparison is exact, including the blank that ends the first line.
    const Lines allMissing = {"Missing file path:C:\\Media\\Office1\\PXE_BOOT\\EFI\\Boot\\bootx64.efi ",
                              "Missing file path:C:\\Media\\Office1\\PXE_BOOT\\boot\\pxeboot.n12",
                              "Missing file path:C:\\Media\\Office1\\PXE_BOOT\\boot\\BCD",
                              "Missing file path:C:\\Media\\Office1\\PXE_BOOT\\boot\\boot.sdi",
                              "Missing file path:C:\\Media\\Office1\\PXE_BOOT\\..\\media\\sources\\boot.wim"};
    // Expected when no root can be read from the settings or the root does not exist. Once
    // something exists at the root, even a plain file, the fileMissing text applies instead.
    const wchar_t* notCreated =
        L"Ensure the Media is created or Create a PXE bootable media for this remote office";
    const wchar_t* fileMissing = L"PXE media bootable file missing for this remote office";
    struct Case {
        const char* name;
        const char* settings; // null: no settings file
        // Takes the fixture as a parameter and runs after the drive has been wiped and the
        // settings written, so a row creates just the files it needs.
        std::function<void(PxeMediaCheck&)> files;
        int code; // -1: not looked at
        int severity;
        const wchar_t* status;
        const wchar_t* remarks;
        Lines missing;
        // This also selects the expected officeKind: with null, both fields must still hold
        // "earlier". An empty string is a real expectation, not the same as null.
        const wchar_t* mediaName; // null: left as it was ("earlier")
    };
    const Case cases[] = {
        {"published",
         "TFTP_ROOT_DIRECTORY=C:\\\\Media\\\\Office1\\\\PXE_BOOT\\\\\n",
         [](PxeMediaCheck& t) { t.bootFiles("Media/Office1/PXE_BOOT/"); },
         -1,
         CheckSeverity::Success,
         L"Success",
         L"Office1 Published Successfully",
         {},
         L"Office1"},
        {"names in another letter case, value quoted, spaces around =",
         "# TFTP settings\r\nTFTP_ROOT_DIRECTORY = \"C:\\\\media\\\\OFFICE1\\\\PXE_BOOT\\\\\"\r\n",
         [](PxeMediaCheck& t) {
             // These names differ in case from the ones the check asks for, so the row passes only
             // if lookup ignores case. The media name is still spelled as in the settings,
             // OFFICE1, not as the folder on disk, Office1.
             for (const char* f : {"efi/boot/BOOTX64.EFI", "Boot/PXEBOOT.N12", "Boot/bcd", "Boot/Boot.SDI"}) {
                 t.file(std::string("Media/Office1/PXE_BOOT/") + f);
             }
             t.file("Media/Office1/media/SOURCES/boot.wim");
         },
         -1,
         CheckSeverity::Success,
         L"Success",
         L"OFFICE1 Published Successfully",
         {},
         L"OFFICE1"},
        {"a TFTP root without PXE_BOOT gives an empty media name",
         "TFTP_ROOT_DIRECTORY=C:\\\\Tftp\\\\root\\\\",
         [](PxeMediaCheck& t) { t.bootFiles("Tftp/root/"); },
         -1,
         CheckSeverity::Success,
         L"Success",
         L" Published Successfully",
         {},
         L""},
        {"an empty TFTP root: all five files are logged", rootLine.c_str(),
         [](PxeMediaCheck& t) { t.folder("Media/Office1/PXE_BOOT"); }, 3, CheckSeverity::Failure,
         L"PXE Media Not Published", fileMissing, allMissing, nullptr},
        {"a TFTP root without its trailing backslash",
         "TFTP_ROOT_DIRECTORY=C:\\\\Media\\\\Office1\\\\PXE_BOOT\n",
         [](PxeMediaCheck& t) { t.bootFiles("Media/Office1/PXE_BOOT/"); },
         3,
         CheckSeverity::Failure,
         L"PXE Media Not Published",
         fileMissing,
         {"Missing file path:C:\\Media\\Office1\\PXE_BOOTEFI\\Boot\\bootx64.efi ",
          "Missing file path:C:\\Media\\Office1\\PXE_BOOTboot\\pxeboot.n12",
          "Missing file path:C:\\Media\\Office1\\PXE_BOOTboot\\BCD",
          "Missing file path:C:\\Media\\Office1\\PXE_BOOTboot\\boot.sdi",
          "Missing file path:C:\\Media\\Office1\\PXE_BOOT..\\media\\sources\\boot.wim"},
         nullptr},
        {"one boot file is a folder",
         rootLine.c_str(),
         [](PxeMediaCheck& t) {
             // All five files are made first, so the single log line expected shows that the other
             // four were accepted and that a folder does not count as a file.
             t.bootFiles("Media/Office1/PXE_BOOT/");
             // The file has to go before a folder can take its name. This call needs the host
             // path, including dir_ and "C", unlike the fixture helpers.
             std::filesystem::remove(t.dir_ / "C/Media/Office1/PXE_BOOT/boot/BCD");
             t.folder("Media/Office1/PXE_BOOT/boot/BCD");
         },
         -1,
         CheckSeverity::Failure,
         L"PXE Media Not Published",
         fileMissing,
         {"Missing file path:C:\\Media\\Office1\\PXE_BOOT\\boot\\BCD"},
         nullptr},
        {"the TFTP root is a file", rootLine.c_str(),
         [](PxeMediaCheck& t) { t.file("Media/Office1/PXE_BOOT"); }, 3, CheckSeverity::Failure,
         L"PXE Media Not Published", fileMissing, allMissing, nullptr},
        {"the TFTP root does not exist",
         rootLine.c_str(),
         [](PxeMediaCheck& t) { t.folder("Media/Office1"); },
         2,
         CheckSeverity::Failure,
         L"PXE Media Not Published",
         notCreated,
         {},
         nullptr},
        {"no settings file",
         nullptr,
         [](PxeMediaCheck& t) { t.bootFiles("Media/Office1/PXE_BOOT/"); },
         3,
         CheckSeverity::Failure,
         L"PXE Media Not Published",
         notCreated,
         {},
         nullptr},
        {"no TFTP_ROOT_DIRECTORY line",
         "TFTP_PORT=69\n",
         [](PxeMediaCheck& t) { t.bootFiles("Media/Office1/PXE_BOOT/"); },
         3,
         CheckSeverity::Failure,
         L"PXE Media Not Published",
         notCreated,
         {},
         nullptr},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Removes the previous row's settings and boot files; leftovers could turn an expected
        // failure into success.
        std::filesystem::remove_all(dir_ / "C");
        // Taken before the check runs, so that missingLines() later skips what earlier rows
        // logged.
        const std::size_t logged = logMessages().size();
        localOffice();
        if (tc.settings != nullptr) {
            file(kSettings, tc.settings);
        }
        tc.files(*this);

        TroubleshootState state;
        // Marker values that a failing check must leave alone. A default empty text could not be
        // told from the empty media name one row expects.
        state.mediaName = L"earlier";
        state.officeKind = L"earlier";
        // A result can carry the last error as its code, so an error left by an earlier row must
        // not reach this one.
        win::SetLastError(0);
        const CheckResult r = checkPxeMedia(state);
        if (tc.code >= 0) {
            EXPECT_EQ(r.code, tc.code);
        }
        EXPECT_EQ(r.severity, tc.severity);
        EXPECT_EQ(r.status, tc.status);
        EXPECT_EQ(r.remarks, tc.remarks);
        EXPECT_EQ(missingLines(logged), tc.missing);
        EXPECT_EQ(state.mediaName, tc.mediaName != nullptr ? tc.mediaName : L"earlier");
        EXPECT_EQ(state.officeKind, tc.mediaName != nullptr ? L"Local Office" : L"earlier");
    }
}

// Each block installs its own services and starts with a fresh state, going from no PXE server at
// all, through an unknown office, to a working remote office.
TEST_F(PxeMediaCheck, OfficeFailuresAndTheRemoteOffice) {
    {
        SCOPED_TRACE("no PXE server install folder");
        // Without an ImagePath there is no install folder to start from, and the check stops there
        // with code 2.
        useMachine({{"services", json::object()}, {"registry", json::object()}});
        TroubleshootState state;
        const CheckResult r = checkPxeMedia(state);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.severity, CheckSeverity::Failure);
        EXPECT_EQ(r.status, L"PXE Server is not running");
        EXPECT_EQ(r.remarks, L"Information could not be retrieved");
    }
    {
        SCOPED_TRACE("no central server folder holds it and no distribution server");
        json m;
        addService(m, kPxe, "running", "\"C:\\PXE\\bin\\pxesvc.exe\"");
        addService(m, kFleetdesk, "running", "\"C:\\Elsewhere\\bin\\fd.exe\"");
        useMachine(m);
        TroubleshootState state;
        win::SetLastError(4321);
        const CheckResult r = checkPxeMedia(state);
        EXPECT_EQ(r.code, 4321) << "the last error when the check started";
        EXPECT_EQ(r.status, L"Failed");
        EXPECT_EQ(r.remarks, L"Information could not be retrieved");
    }
    {
        SCOPED_TRACE("a remote office reads the settings under the PXE server's own folder");
        json m;
        addService(m, kPxe, "running", "\"C:\\PXE\\bin\\pxesvc.exe\"");
        // An installed distribution server, with no central server folder around C:\PXE\, makes
        // this a remote office.
        addService(m, kDistribution, "running", "\"C:\\DS\\bin\\ds.exe\"");
        useMachine(m);
        file("PXE/conf/Bootwright/tftpSettings.conf",
             "TFTP_ROOT_DIRECTORY=C:\\\\Media\\\\Branch\\\\PXE_BOOT\\\\\n");
        bootFiles("Media/Branch/PXE_BOOT/");
        TroubleshootState state;
        const CheckResult r = checkPxeMedia(state);
        EXPECT_EQ(r.status, L"Success");
        EXPECT_EQ(r.remarks, L"Branch Published Successfully");
        EXPECT_EQ(state.officeKind, L"Remote Office");
        EXPECT_EQ(state.mediaName, L"Branch");
        const auto log = logMessages();
        // The logged path is the decoded value, with single backslashes and its trailing one. The
        // whole log can be searched because only this block uses the Branch folder.
        EXPECT_NE(std::find(log.begin(), log.end(), "PXE Media Path:C:\\Media\\Branch\\PXE_BOOT\\"),
                  log.end());
    }
}

} // namespace
