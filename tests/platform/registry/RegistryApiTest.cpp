/*
 * Checks the registry calls against a key tree described in JSON. A test parses the description,
 * installs it through a MachineOverride that lasts for the enclosing scope, then opens keys from a
 * root handle or from a key already open and queries their values. Result codes come back as
 * return values, so they are compared directly and no last-error state is involved. The override
 * has to be in place when a key is opened, but an open key goes on answering after the override
 * has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/MachineDescription.h"
#include "platform/registry/RegistryApi.h"

using namespace win;

namespace {

// A parse error is recorded without stopping the test, because gtest's ASSERT macros need a
// function that returns void. The null pointer then reaches MachineOverride, which acts as in
// LiveHostHasNoKeys.
std::shared_ptr<const machine::MachineDescription> Describe(const char* json) {
    auto r = machine::ParseMachineDescription(json, "/base");
    EXPECT_TRUE(r.machine) << r.error;
    return r.machine;
}

// The doubled backslashes are JSON escapes inside a raw string, so each pair is one separator in
// the key path. An "$error" entry makes opening that key, or querying that value, return the given
// code. SOFTWARE has no entry of its own and exists only as the parent of the listed paths.
const char* kMachine = R"({"registry": {
  "HKEY_LOCAL_MACHINE": {
    "SOFTWARE\\Talvik\\bwr\\agent": {
      "InstallDir": {"type": "REG_SZ", "data": "C:\\Agent"},
      "Count": {"type": "REG_DWORD", "data": 7},
      "Broken": {"$error": 5}
    },
    "SOFTWARE\\Locked": {"$error": 5}
  },
  "HKCU": {"Software\\Mine": {"": {"type": "REG_SZ", "data": "default"}}}
}})";

// "C:\Agent" as Windows stores it: UTF-16LE with its terminator.
const std::vector<BYTE> kAgentBytes = {'C', 0, ':', 0, '\\', 0, 'A', 0, 'g', 0, 'e', 0, 'n', 0, 't', 0, 0, 0};

} // namespace

TEST(RegistryApi, OpensKeysCaseInsensitivelyWithEitherSlashAndReadsValues) {
    machine::MachineOverride machine(Describe(kMachine));
    // The second spelling changes the case, mixes both slashes and ends in a separator, yet must
    // reach the same key.
    for (const wchar_t* path : {L"SOFTWARE\\Talvik\\bwr\\agent", L"software/TALVIK/bwr\\Agent\\"}) {
        HKEY key{};
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key), 0L);
        DWORD type = 0;
        DWORD size = 0;
        // Size probe without a buffer.
        ASSERT_EQ(RegQueryValueExW(key, L"installdir", nullptr, &type, nullptr, &size), 0L);
        EXPECT_EQ(type, REG_SZ);
        // Sizes count bytes including the terminator: 8 characters plus 1, times 2, gives 18.
        EXPECT_EQ(size, kAgentBytes.size());
        // Too small: the size needed comes back.
        std::vector<BYTE> small(4, 0xEE);
        // The size is both input and output. It holds 18 after the probe, so it must be set to the
        // real capacity before each call that passes a buffer.
        size = 4;
        EXPECT_EQ(RegQueryValueExW(key, L"InstallDir", nullptr, &type, small.data(), &size),
                  static_cast<LONG>(ERROR_MORE_DATA));
        EXPECT_EQ(size, kAgentBytes.size());
        // Large enough.
        std::vector<BYTE> buffer(64, 0xEE);
        size = 64;
        ASSERT_EQ(RegQueryValueExW(key, L"InstallDir", nullptr, &type, buffer.data(), &size), 0L);
        // Only the first 18 bytes are compared, since the rest of the buffer still holds the 0xEE
        // filler.
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), kAgentBytes);
        size = 64;
        ASSERT_EQ(RegQueryValueExW(key, L"Count", nullptr, &type, buffer.data(), &size), 0L);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(size, 4u);
        // The DWORD is stored with its low byte first, so 7 is in byte 0.
        EXPECT_EQ(buffer[0], 7);
        EXPECT_EQ(RegCloseKey(key), 0L);
    }
}

TEST(RegistryApi, FailuresCarryTheWindowsCodes) {
    machine::MachineOverride machine(Describe(kMachine));
    HKEY key{};
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", 0, KEY_READ, &key), 2L);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Locked", 0, KEY_READ, &key), 5L);
    // The path exists under HKEY_LOCAL_MACHINE only, which shows that the lookup respects the
    // root.
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, L"SOFTWARE\\Talvik\\bwr\\agent", 0, KEY_READ, &key), 2L);
    // This handle is neither a predefined root nor one returned by an open call.
    EXPECT_EQ(RegOpenKeyExW(HKEY{1234}, L"x", 0, KEY_READ, &key), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"x", 0, KEY_READ, nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Talvik\\bwr\\agent", 0, KEY_READ, &key), 0L);
    DWORD type = 0;
    std::vector<BYTE> buffer(16);
    DWORD size = 16;
    EXPECT_EQ(RegQueryValueExW(key, L"Nothing", nullptr, &type, buffer.data(), &size), 2L);
    EXPECT_EQ(RegQueryValueExW(key, L"Broken", nullptr, &type, buffer.data(), &size), 5L);
    // A data buffer without a size pointer is refused, because its capacity would be unknown.
    EXPECT_EQ(RegQueryValueExW(key, L"InstallDir", nullptr, &type, buffer.data(), nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegCloseKey(key), 0L);
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegQueryValueExW(key, L"InstallDir", nullptr, &type, buffer.data(), &size),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST(RegistryApi, ParentKeysShortRootNamesSubkeysAndDefaultValues) {
    machine::MachineOverride machine(Describe(kMachine));
    HKEY software{};
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &software), 0L);
    DWORD size = 0;
    // A parent that exists only through its subkeys opens, but has no values of its own.
    EXPECT_EQ(RegQueryValueExW(software, L"InstallDir", nullptr, nullptr, nullptr, &size), 2L);
    HKEY agent{};
    // The path is relative to the open SOFTWARE key, not to the root.
    ASSERT_EQ(RegOpenKeyExW(software, L"Talvik\\bwr\\agent", 0, KEY_READ, &agent), 0L);
    EXPECT_EQ(RegQueryValueExW(agent, L"InstallDir", nullptr, nullptr, nullptr, &size), 0L);
    EXPECT_EQ(size, kAgentBytes.size());
    RegCloseKey(agent);
    RegCloseKey(software);

    // A description may name a root by its short name; a null value name is the default value.
    HKEY mine{};
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\mine", 0, KEY_READ, &mine), 0L);
    EXPECT_EQ(RegQueryValueExW(mine, nullptr, nullptr, nullptr, nullptr, &size), 0L);
    EXPECT_EQ(size, 16u); // "default" and its terminator
    RegCloseKey(mine);
}

TEST(RegistryApi, LiveHostHasNoKeys) {
    machine::MachineOverride machine(nullptr);
    HKEY key{};
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Talvik\\bwr\\agent", 0, KEY_READ, &key), 2L);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key), 2L);
}

TEST(RegistryApi, AnOpenKeyKeepsReadingTheDescriptionItWasOpenedIn) {
    HKEY key{};
    {
        machine::MachineOverride machine(Describe(kMachine));
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Talvik\\bwr\\agent", 0, KEY_READ, &key), 0L);
    }
    // The override is gone by now, so the answer has to come from what the handle itself refers
    // to.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"InstallDir", nullptr, nullptr, nullptr, &size), 0L);
    EXPECT_EQ(size, kAgentBytes.size());
    EXPECT_EQ(RegCloseKey(key), 0L);
}
