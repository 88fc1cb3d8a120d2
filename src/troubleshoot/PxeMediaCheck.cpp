/*
 * Verifies that a boot media is published where the PXE server's TFTP settings point. The office
 * step supplies either a finished failure, which is passed on as it is, or a base folder, from
 * which the settings file, the TFTP root and then the boot files are found in turn. The state's
 * media name and office kind are written after the last file test, so a failed run keeps the
 * values of an earlier one.
 */
#include "troubleshoot/PxeMediaCheck.h"

#include <array>

#include "logging/LogWrapper.h"
#include "platform/fs/FileAttributes.h"
#include "platform/win/LastError.h"
#include "platform/win/WideFormat.h"
#include "troubleshoot/OfficeDetection.h"
#include "troubleshoot/SettingsReader.h"

#include <variant>

namespace {

// Relative to the TFTP root, in the order they are checked. The first name carries a trailing
// blank, which Windows path handling drops.
constexpr std::array<const wchar_t*, 5> kBootFiles = {L"EFI\\Boot\\bootx64.efi ", L"boot\\pxeboot.n12",
                                                      L"boot\\BCD", L"boot\\boot.sdi",
                                                      L"..\\media\\sources\\boot.wim"};

std::int32_t lastErrorCode() {
    return static_cast<std::int32_t>(win::GetLastError());
}

// Shared failure result of the media check; the code is the last-error value at the moment of the
// call, so the remarks tell the two failures apart.
CheckResult notPublished(const wchar_t* remarks) {
    CheckResult r;
    r.remarks = remarks;
    r.code = lastErrorCode();
    r.severity = CheckSeverity::Failure;
    r.status = L"PXE Media Not Published";
    return r;
}

std::wstring mediaNameOf(const std::wstring& tftpRoot) {
    const auto boot = tftpRoot.find(L"\\PXE_BOOT\\");
    const std::wstring head = boot == std::wstring::npos ? std::wstring() : tftpRoot.substr(0, boot);
    const auto slash = head.rfind(L'\\');
    return slash == std::wstring::npos ? head : head.substr(slash + 1);
}

} // namespace

CheckResult verifyPublishedMedia(TroubleshootState& state, const std::wstring& baseFolder,
                                 const std::wstring& officeKind) {
    // Joined without a separator, so `baseFolder` has to end with one.
    const std::wstring settingsFile = baseFolder + L"conf\\Bootwright\\tftpSettings.conf";
    const std::wstring tftpRoot = readSettingValue(settingsFile, L"TFTP_ROOT_DIRECTORY", L"=");
    LogInfo(L"PXE Media Path:%s", tftpRoot);

    if (winfs::GetFileAttributesW(tftpRoot) == winfs::INVALID_FILE_ATTRIBUTES) {
        return notPublished(
            L"Ensure the Media is created or Create a PXE bootable media for this remote office");
    }
    bool missing = false;
    // The loop doesn't stop at the first gap, so the log names each missing file of the run.
    for (const wchar_t* bootFile : kBootFiles) {
        const std::wstring path = tftpRoot + bootFile;
        const win::DWORD attributes = winfs::GetFileAttributesW(path);
        // A folder that bears a boot file's name counts as missing too.
        if (attributes == winfs::INVALID_FILE_ATTRIBUTES ||
            (attributes & winfs::FILE_ATTRIBUTE_DIRECTORY) != 0) {
            LogInfo(L"Missing file path:%s", path);
            missing = true;
        }
    }
    if (missing) {
        return notPublished(L"PXE media bootable file missing for this remote office");
    }

    state.mediaName = mediaNameOf(tftpRoot);
    state.officeKind = officeKind;
    CheckResult result;
    result.remarks = win::Fmt(L"%s Published Successfully", state.mediaName);
    // The last-error value is stored on success as well, so the severity, not the code, tells the
    // outcome of this check.
    result.code = lastErrorCode();
    result.severity = CheckSeverity::Success;
    result.status = L"Success";
    return result;
}

CheckResult checkPxeMedia(TroubleshootState& state) {
    // Taken before the registry reads and logging of the office step, which may change the
    // thread's last-error value.
    const std::int32_t lastErrorAtStart = lastErrorCode();
    const OfficeDetermination office = determineOffice(state, lastErrorAtStart);
    if (const auto* failure = std::get_if<CheckResult>(&office)) {
        return *failure;
    }
    const auto& location = std::get<OfficeLocation>(office);
    return verifyPublishedMedia(state, location.baseFolder, location.officeKind);
}
