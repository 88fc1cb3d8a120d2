/*
 * Covers how a machine description is read, from text, from a file and through the environment.
 * Good input is checked section by section in the parsed result; bad input must give no machine
 * and an error that names the source, the place and the cause. Two tests work with real files in
 * folders under the system's temporary directory and remove them at the end. The last one also
 * changes process-wide state, the BWR_MACHINE variable and the current machine, and resets both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/machine/MachineDescription.h"

using machine::ParseMachineDescription;

TEST(MachineDescription, ReadsEverySection) {
    const char* text = R"({
      "registry": {"HKEY_LOCAL_MACHINE": {
        "SOFTWARE\\Talvik\\bwr\\agent": {"InstallDir": {"type": "REG_SZ", "data": "C:\\Agent"}},
        "SOFTWARE\\Locked": {"$error": 5}}},
      "services": {"FleetdeskServer": {"state": "stopped"}},
      "serviceManager": {"$error": 5},
      "udpListeners": [{"address": "0.0.0.0", "port": 69, "pid": 4242}],
      "processes": [{"pid": 4242, "imagePath": "C:\\x.exe"}, {"pid": 4, "imagePath": null},
                    {"pid": 77, "imagePath": {"$error": 31}}],
      "adapters": [{"name": "eth0", "type": 6, "dhcpEnabled": true, "dhcpServer": "10.0.0.1",
                    "unicast": [{"address": "10.0.0.5", "mask": "255.255.255.0", "flags": 1}]}],
      "firewall": {"currentProfiles": 3, "enabled": {"1": true, "2": false},
                   "rules": [{"name": "TFTP", "enabled": {"$error": 1}, "protocol": 17, "localPorts": "69"},
                             {"$error": 5}]},
      "securityCenter": {"antivirusProducts": [{"displayName": "Shield AV", "instanceGuid": "{0A1B}"}]},
      "drives": {"C": "files/C"}
    })";
    auto r = ParseMachineDescription(text, "/base");
    ASSERT_TRUE(r.machine) << r.error;
    const auto& m = *r.machine;
    // Key paths and value names are stored in lower case, while the root name is looked up as
    // written. A lookup in these maps must fold the case first, or at() throws.
    const auto& key = m.registry->roots.at(L"HKEY_LOCAL_MACHINE").at(L"software\\talvik\\bwr\\agent");
    EXPECT_EQ(key.values.at(L"installdir").type, 1u);
    // The size is in bytes: C:\Agent has 8 characters, plus a terminator, at 2 bytes each, which
    // makes 18.
    EXPECT_EQ(key.values.at(L"installdir").bytes.size(), (8u + 1u) * 2u);
    EXPECT_EQ(m.registry->roots.at(L"HKEY_LOCAL_MACHINE").at(L"software\\locked").error, 5u);
    // serviceManager is a section of its own in the JSON, but its error is stored beside the
    // services.
    EXPECT_EQ(m.services->managerError, 5u);
    EXPECT_EQ(m.services->services.at(L"fleetdeskserver").state, machine::ServiceState::Stopped);
    EXPECT_EQ(m.udpListeners->rows.at(0).pid, 4242u);
    // A null imagePath means that the process cannot be opened, whereas an $error object, as for
    // pid 77, is kept as the error of the path query. A pid that is not listed gives a null
    // pointer, so callers have to check before using the result.
    EXPECT_FALSE(m.findProcess(4)->canOpen);
    EXPECT_EQ(m.findProcess(77)->queryError, 31u);
    EXPECT_EQ(m.findProcess(5), nullptr);
    EXPECT_EQ(m.adapters->list.at(0).dhcpServer, "10.0.0.1");
    // A rule property can hold a value, an error or nothing: enabled failed, localPorts was read,
    // and remotePorts was left out and so is not present.
    EXPECT_EQ(m.firewall->rules.at(0).enabled.state, machine::Property<bool>::State::Error);
    EXPECT_EQ(m.firewall->rules.at(0).localPorts.value, L"69");
    EXPECT_FALSE(m.firewall->rules.at(0).remotePorts.present());
    // A rule given only as $error keeps its position in the list and carries the code, so the
    // indexes still match the JSON.
    EXPECT_EQ(m.firewall->rules.at(1).elementError, 5);
    EXPECT_EQ(*m.securityCenter->products.at(0).displayName, L"Shield AV");
    // A relative drive folder is resolved against the base folder passed as the second argument.
    EXPECT_EQ(m.drives->at(L'C'), std::filesystem::path("/base/files/C"));
}

TEST(MachineDescription, MalformedDescriptionsNameThePlaceAndTheProblem) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {"{\n  \"services\": {\n    \"x\": {\"state\": \"running\"},\n  }\n}", "machine.json: line 4"},
        {R"({"udpListeners": [{"port": "69", "pid": 1}]})", "/udpListeners/0/port: expected a whole number"},
        {R"({"udpListeners": [{"port": 70000, "pid": 1}]})", "/udpListeners/0/port: number out of range"},
        {R"({"services": {"x": {"state": "sleeping"}}})", "/services/x/state: unknown service state"},
        {R"({"firewall": {"$error": {"step": "lunch", "code": 5}}})", "/firewall/$error/step: unknown step"},
        {R"({"securityCenter": {"$error": {"step": "connect", "hresult": "zz"}}})",
         "/securityCenter/$error/hresult"},
        {R"({"securityCenter": {"$error": {"step": "connect", "hresult": "0x00000000"}}})",
         "/securityCenter/$error/hresult: expected a failure HRESULT"},
        {R"({"securityCenter": {"$error": {"step": "query", "hresult": 2147483647}}})",
         "/securityCenter/$error/hresult: expected a failure HRESULT"},
        {R"({"securityCenter": {"$error": {"step": "locator", "hresult": "1"}}})",
         "/securityCenter/$error/hresult: expected a failure HRESULT"},
        {R"({"securityCenter": {"antivirusProducts": [{"$error": 0}]}})",
         "/securityCenter/antivirusProducts/0/$error: expected a failure HRESULT"},
        {R"({"adapters": [{"unicast": [{"address": "10.0.0"}]}]})", "/adapters/0/unicast/0/address"},
        {R"({"registry": {"HKEY_LOCAL_MACHINE": {"K": {"V": {"type": "REG_FOO"}}}}})",
         "/type: unknown registry type"},
        {R"({"registry": {"HKEY_LOCAL_MACHINE": {"K": {"V": {"type": "REG_QWORD", "data": 18446744073709551615}}}}})",
         "/V/data: number out of range (0 to 9223372036854775807)"},
        {R"({"frobnicate": 1})", "/frobnicate: unknown member"},
        {"{\"comment\": 1e400}", "machine.json: line 1, column 17: number too large"},
        {"{\"adapters\": [\n  {\"index\": -1e999}]}", "machine.json: line 2, column 18: number too large"},
        {R"([1, 2])", "/: expected an object"},
    };
    for (const Case& c : cases) {
        auto r = ParseMachineDescription(c.json, "/", "machine.json");
        EXPECT_FALSE(r.machine) << c.json;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        // The third argument of the parse call names the source, and the message must begin with
        // it whatever the problem is.
        EXPECT_EQ(r.error.rfind("machine.json: ", 0), 0u) << r.error;
    }
}

TEST(MachineDescription, HostileTextGivesAShortPrintableError) {
    using namespace std::string_literals;
    struct Case {
        std::string json;
        const char* expected;
    };
    const std::string huge(10 << 20, 'x');
    const Case cases[] = {
        {"{}\0garbage"s, "line 1, column 3: not valid JSON (a NUL byte in the text)"},
        {R"({"services": {"x": {"state": ")" + huge + "\"}}}",
         "/services/x/state: unknown service state \"xxx"},
        {R"({")" + huge + R"(": 1})", "machine.json: /xxxx"},
        {"{\"\\u001b]0;owned\\u0007\": 1}", "/\\x1B]0;owned\\x07: unknown member"},
        {"{\"\xc3\x28\": 1}", "ill-formed UTF-8 byte; last read: '\"\\xC3('"},
        {"{\"comment\": \"" + huge + "\x01\"}", "not valid JSON"},
    };
    for (const Case& c : cases) {
        auto r = ParseMachineDescription(c.json, "/", "machine.json");
        EXPECT_FALSE(r.machine);
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        // Some inputs hold 10 MiB in one string, so this shows that the quoted text is cut and not
        // copied whole into the message.
        EXPECT_LT(r.error.size(), 1024u) << r.error;
        for (char ch : r.error) {
            // The cast matters where char is signed: a UTF-8 byte such as 0xE2 would be negative
            // there and would count as below 0x20.
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << r.error;
        }
    }
}

TEST(MachineDescription, FilesThatAreNoDescriptionNameTheCause) {
    const auto dir = std::filesystem::temp_directory_path() / "bwr-machine-files";
    std::filesystem::create_directories(dir);
    const auto loop = dir / "loop.json";
    // A link left over from an interrupted run would make create_symlink throw.
    std::filesystem::remove(loop);
    // The link points to itself, so opening it fails while the path is being resolved.
    std::filesystem::create_symlink(loop, loop);
    struct Case {
        std::filesystem::path file;
        const char* expected;
    };
    // A regular file larger than any description (sparse: 16 MiB and a byte of nothing).
    std::ofstream(dir / "big.json") << "{}";
    // The temporary stream above is closed at the end of its statement, so {} is already written
    // when the file grows to 16777217 bytes, one more than allowed.
    std::filesystem::resize_file(dir / "big.json", (std::uintmax_t{16} << 20) + 1);
    // /dev/zero has no end, so it must be refused for its type and not after reading up to the
    // size limit.
    const Case cases[] = {
        {dir / "big.json", "big.json: larger than 16 MiB"},
        {"/dev/zero", "/dev/zero: cannot be read (a character device, not a regular file)"},
        {dir, ": is a folder, not a machine description file"},
        {dir / "missing.json", "missing.json: cannot be opened (No such file or directory)"},
        {loop, "loop.json: cannot be opened (Too many levels of symbolic links)"},
    };
    for (const Case& c : cases) {
        auto r = machine::LoadMachineDescription(c.file);
        EXPECT_FALSE(r.machine);
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
    std::filesystem::remove_all(dir);
}

TEST(MachineDescription, EnvironmentNamesTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "bwr-machine-env";
    std::filesystem::create_directories(dir);
    const auto file = dir / "m.json";
    std::ofstream(file) << R"({"drives": {"C": "files/C"}})";
    setenv("BWR_MACHINE", file.c_str(), 1);
    // The optional holds an error message, so no value means success.
    EXPECT_FALSE(machine::LoadMachineFromEnvironment().has_value());
    auto m = machine::CurrentMachine();
    ASSERT_TRUE(m);
    // The relative folder is resolved against the folder of the description file, not the working
    // directory.
    EXPECT_EQ(m->drives->at(L'C'), dir / "files/C");

    std::ofstream(file) << "{ broken";
    auto err = machine::LoadMachineFromEnvironment();
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find(file.string()), std::string::npos);
    // Compares the pointers, so the current machine must be the very same object and not an equal
    // one read again.
    EXPECT_EQ(machine::CurrentMachine(), m); // the earlier description stays; nothing half-read
    unsetenv("BWR_MACHINE");
    machine::SetCurrentMachine(nullptr);
    std::filesystem::remove_all(dir);
}
