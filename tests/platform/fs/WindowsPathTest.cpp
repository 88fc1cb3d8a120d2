/*
 * Checks how Windows paths are mapped to host files, with and without a described drive. The first
 * test resolves a table of paths against a small tree and compares host path and error; the second
 * goes through GetFileAttributesW and also watches the last error. The third replaces the drive
 * description with none, so that host paths themselves are resolved.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/fs/FileAttributes.h"
#include "platform/fs/TempDrive.h"
#include "platform/fs/WindowsPath.h"
#include "platform/win/LastError.h"
#include "platform/win/TextConvert.h"

namespace {

struct PathCase {
    const wchar_t* windowsPath;
    const char* hostRelative; // expected host file below the drive folder, or null
    win::DWORD error;
};

TEST(WindowsPath, ResolvesOntoTheDriveFolderAsWindowsNamesFiles) {
    TempDrive c;
    c.write("Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf", "x");
    c.write("PXE/EFI/Boot/bootx64.efi", "x");
    c.write("PXE/media/sources/boot.wim", "x");
    // An existing folder for the boot\.. case to step through. The "no such\.." case expects the
    // same file, so a folder that is cancelled by .. need not exist.
    c.folder("PXE/boot");

    // Trailing spaces and dots are dropped, doubled separators count as one, and .. at the drive's
    // root stays there. A missing last part gives ERROR_FILE_NOT_FOUND, while a missing folder, or
    // a file used as a folder, gives ERROR_PATH_NOT_FOUND.
    const PathCase cases[] = {
        {L"C:\\Program Files\\Corvane\\Server\\conf\\Bootwright\\tftpSettings.conf",
         "Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf", 0},
        {L"c:\\PROGRAM FILES\\corvane\\SERVER\\Conf\\BOOTWRIGHT\\TFTPSETTINGS.CONF",
         "Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf", 0},
        {L"C:/Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf",
         "Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf", 0},
        {L"C:\\PXE\\EFI\\Boot\\bootx64.efi ", "PXE/EFI/Boot/bootx64.efi", 0},
        {L"C:\\PXE\\EFI\\Boot\\bootx64.efi. . ", "PXE/EFI/Boot/bootx64.efi", 0},
        {L"C:\\PXE\\boot\\..\\media\\sources\\boot.wim", "PXE/media/sources/boot.wim", 0},
        {L"C:\\PXE\\no such\\..\\media\\sources\\boot.wim", "PXE/media/sources/boot.wim", 0},
        {L"C:\\..\\..\\PXE\\.\\media", "PXE/media", 0},
        {L"C:\\\\PXE\\\\media\\", "PXE/media", 0},
        {L"C:\\PXE\\EFI\\Boot\\missing.efi", nullptr, win::ERROR_FILE_NOT_FOUND},
        {L"C:\\PXE\\no folder\\boot.wim", nullptr, win::ERROR_PATH_NOT_FOUND},
        {L"C:\\PXE\\EFI\\Boot\\bootx64.efi\\x", nullptr, win::ERROR_PATH_NOT_FOUND},
        {L"D:\\PXE", nullptr, win::ERROR_PATH_NOT_FOUND},
        {L"\\PXE", nullptr, win::ERROR_PATH_NOT_FOUND},
        {L"", nullptr, win::ERROR_PATH_NOT_FOUND},
        {L"\\\\server\\share\\PXE", nullptr, win::ERROR_BAD_NETPATH},
        {L"C:\\PXE\\what?.efi", nullptr, winfs::ERROR_INVALID_NAME},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(win::Narrow(tc.windowsPath));
        const winfs::HostPath host = winfs::ResolveWindowsPath(tc.windowsPath);
        EXPECT_EQ(host.error, tc.error);
        if (tc.hostRelative != nullptr) {
            // The expected path has the spelling on disk, so a match through other letter case
            // must return the real name and not the one asked for.
            EXPECT_EQ(host.path, c.root() / tc.hostRelative);
        }
    }
}

TEST(WindowsPath, AttributesAndTheLastError) {
    TempDrive c;
    c.write("PXE/boot/BCD", "x");

    struct AttributeCase {
        const wchar_t* path;
        win::DWORD attributes;
        win::DWORD lastError; // after the call, which started from 4242
    };
    const AttributeCase cases[] = {
        {L"C:\\PXE\\boot\\bcd", winfs::FILE_ATTRIBUTE_ARCHIVE, 4242},
        {L"C:\\PXE\\BOOT", winfs::FILE_ATTRIBUTE_DIRECTORY, 4242},
        {L"C:\\PXE\\boot\\boot.sdi", winfs::INVALID_FILE_ATTRIBUTES, win::ERROR_FILE_NOT_FOUND},
        {L"C:\\PXE\\EFI\\Boot\\bootx64.efi", winfs::INVALID_FILE_ATTRIBUTES, win::ERROR_PATH_NOT_FOUND},
        {L"", winfs::INVALID_FILE_ATTRIBUTES, win::ERROR_PATH_NOT_FOUND},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(win::Narrow(tc.path));
        // A value no case expects from a failure: finding it afterwards shows that a successful
        // call leaves the last error alone.
        win::SetLastError(4242);
        EXPECT_EQ(winfs::GetFileAttributesW(tc.path), tc.attributes);
        EXPECT_EQ(win::GetLastError(), tc.lastError);
    }
}

TEST(WindowsPath, WithoutDrivesHostPathsAreUsedAsTheyAre) {
    TempDrive c; // for the folder only
    c.write("srv/tftp/EFI/Boot/bootx64.efi", "x");
    // Declared after the drive, so it takes effect over the drive's description and is destroyed
    // first.
    machine::MachineOverride liveHost(nullptr);

    const std::wstring root = win::Widen(c.root().string());
    EXPECT_EQ(winfs::ResolveWindowsPath(root + L"/srv/tftp/EFI/Boot/bootx64.efi ").path,
              c.root() / "srv/tftp/EFI/Boot/bootx64.efi");
    // Even without drives, backslashes separate folders and letter case is ignored.
    EXPECT_EQ(winfs::ResolveWindowsPath(root + L"\\srv\\TFTP\\efi\\boot\\BOOTX64.EFI").path,
              c.root() / "srv/tftp/EFI/Boot/bootx64.efi");
    EXPECT_EQ(winfs::ResolveWindowsPath(L"C:\\srv").error, win::ERROR_PATH_NOT_FOUND);
}

} // namespace
