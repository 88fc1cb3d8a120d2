#pragma once
// The PXE media check: does the TFTP root named in the PXE server's TFTP settings hold the
// five boot files of a published boot media?

#include <string>

#include "troubleshoot/TroubleshootState.h"

// Determines the office and then verifies the media; sets mediaName and officeKind only when
// the media is complete.
CheckResult checkPxeMedia(TroubleshootState& state);

// Reads TFTP_ROOT_DIRECTORY from `baseFolder` + "conf\Bootwright\tftpSettings.conf" and checks
// the boot files below it.
CheckResult verifyPublishedMedia(TroubleshootState& state, const std::wstring& baseFolder,
                                 const std::wstring& officeKind);
