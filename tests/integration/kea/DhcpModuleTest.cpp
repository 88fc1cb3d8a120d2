// The DHCP server module loaded at its first use: found, missing or unusable, and sharing the
// program's state (the impersonation, the backend registry) with the program that loads it.
// This test program loads the module as the window does (it exports the same stand-ins).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KeaTestServer.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/DhcpServerModule.h"
#include "platform/win/SystemText.h"
#include "platform/wnet/Logon.h"
#include "platform/wnet/WNet.h"

namespace fs = std::filesystem;
using win::DWORD;

// runWindow() copies this list to build the environment of the process it starts.
extern char** environ;

namespace {

// What the loader reported.
struct Reports {
    // Guards both fields below, because the loader may report from whichever thread triggers the
    // load. Readers in the tests take it too.
    std::mutex lock;
    std::vector<std::string> errors;
    int loaded = 0;

    // Both callbacks capture `this`, so the object must stay alive and in place for as long as the
    // loader may call them.
    dhcpsapi::DhcpModuleReports sinks() {
        dhcpsapi::DhcpModuleReports reports;
        reports.error = [this](const std::string& line) {
            std::lock_guard guard(lock);
            errors.push_back(line);
        };
        reports.loaded = [this](const std::string&) {
            std::lock_guard guard(lock);
            ++loaded;
        };
        return reports;
    }
};

DWORD connect(const std::wstring& user, const std::wstring& password) {
    wnet::NetResource resource;
    resource.remoteName = L"\\\\127.0.0.1";
    // Drops a connection left by an earlier call, so each connect() is a login of its own. The
    // result is ignored because there may be nothing to drop.
    wnet::WNetCancelConnection2W(resource.remoteName.c_str(), 0, 1);
    // The password comes before the user here, the reverse of this helper's own parameters.
    return wnet::WNetAddConnection2W(&resource, password.c_str(), user.c_str(), 0);
}

DWORD enumSubnets(std::size_t* count) {
    dhcpsapi::IpArray* subnets = nullptr;
    // A zero handle starts the listing at the first subnet.
    dhcpsapi::DhcpResumeHandle resume = 0;
    DWORD read = 0;
    DWORD total = 0;
    const DWORD code = dhcpsapi::DhcpEnumSubnets(L"127.0.0.1", &resume, 1000, &subnets, &read, &total);
    *count = subnets != nullptr ? subnets->elements.size() : 0;
    // The count has to be taken before this call, since the array is gone afterwards. On a failed
    // call with no array the count is 0.
    dhcpsapi::DhcpRpcFreeMemory(subnets);
    return code;
}

// Linux lists every file mapped into the process in this file, so a loaded shared object shows up
// by name. The match is a plain substring, so callers pass the full file name of the module.
bool mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The shared object that holds `address`: a real one without the module's entry points.
std::string objectOf(const void* address) {
    Dl_info info{};
    // dladdr returns zero for an address in no loaded object, and the result is then an empty
    // string.
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

class DhcpModuleTest : public ::testing::Test {
protected:
    // The tests share one process, so the impersonation, the authenticator and the backend factory
    // are all reset here. Otherwise a later test could pass or fail on what an earlier one left
    // behind.
    void TearDown() override {
        wnet::RevertToSelf();
        wnet::SetServerAuthenticator(nullptr);
        dhcpsapi::SetDhcpServerBackendFactory({});
    }
};

TEST_F(DhcpModuleTest, AModuleThatCannotBeUsedFailsTheLoginWithItsCode) {
    // The process number in the name keeps test programs running at the same time out of each
    // other's folder.
    const fs::path folder = fs::temp_directory_path() / ("bwr-module-test." + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "not-elf.so") << "not a shared object\n";
    struct Case {
        const char* what;
        fs::path file;
        DWORD code;
        const char* says;
    };
    // The first two cases share a code and differ only in the logged text: dhcp-kea.so is never
    // created in the folder, while not-elf.so exists but holds plain text. The last three give
    // ERROR_PROC_NOT_FOUND, again told apart by the message.
    const Case cases[] = {
        {"missing", folder / "dhcp-kea.so", win::ERROR_MOD_NOT_FOUND, "is missing"},
        {"not a shared object", folder / "not-elf.so", win::ERROR_MOD_NOT_FOUND, "cannot be loaded"},
        {"no entry points", objectOf(reinterpret_cast<const void*>(&std::terminate)),
         win::ERROR_PROC_NOT_FOUND, "has no entry point bwr_dhcp_module_build"},
        {"another build", BWR_OTHER_BUILD_MODULE, win::ERROR_PROC_NOT_FOUND, "belongs to another build"},
        {"names what the program lacks", BWR_UNRESOLVED_MODULE, win::ERROR_PROC_NOT_FOUND,
         "undefined symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reports reports;
        // Installed anew for every case, so each one must meet its own file and code and not the
        // outcome of the case before.
        dhcpsapi::InstallDhcpServerModule(c.file, reports.sinks());
        // This login is the first use, so it is what triggers the load, and it has to return the
        // loader's code instead of a logon error.
        EXPECT_EQ(connect(L"pxe-admin", L"secret"), c.code);
        // The DHCP calls fail alike: no backend (the server cannot be reached).
        std::size_t count = 0;
        EXPECT_EQ(enumSubnets(&count), win::RPC_S_SERVER_UNAVAILABLE);
        // Asking again after the failure has to give the same code, not success or some general
        // error.
        EXPECT_EQ(dhcpsapi::LoadDhcpServerModule(), c.code);
        std::lock_guard guard(reports.lock);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(reports.errors.empty());
        EXPECT_NE(reports.errors.front().find(c.file.string()), std::string::npos) << reports.errors.front();
        EXPECT_NE(reports.errors.front().find(c.says), std::string::npos) << reports.errors.front();
        EXPECT_EQ(reports.loaded, 0);
    }
    EXPECT_EQ(win::SystemErrorText(win::ERROR_MOD_NOT_FOUND), L"The specified module could not be found.");
    fs::remove_all(folder);
}

class DhcpModuleWithKea : public DhcpModuleTest {
protected:
    void SetUp() override {
        if (const std::string missing = keatest::KeaTestServer::MissingPrograms(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        std::string error;
        ASSERT_TRUE(server.Start(keatest::PlainConfig(2), &error)) << error;
        // Has to be set before the first login, so that the module talks to this test's server,
        // and before any thread starts, since setenv is not safe against concurrent reads of the
        // environment.
        setenv("BWR_DHCP_PORT", std::to_string(server.Port()).c_str(), 1);
    }

    keatest::KeaTestServer server;
};

// Loaded at the first login, once, whichever of several threads gets there first; the module's
// backend then runs under the credentials this program impersonates.
TEST_F(DhcpModuleWithKea, TheFirstUseLoadsItAndItSharesTheProgramsState) {
    Reports reports;
    dhcpsapi::InstallDhcpServerModule(BWR_DHCP_MODULE_PATH, reports.sinks());
    const std::string moduleName = fs::path(BWR_DHCP_MODULE_PATH).filename().string();
    // Installing only names the file. Were it mapped already, the checks after the threads would
    // prove nothing about loading on first use.
    EXPECT_FALSE(mapped(moduleName)) << "mapped before its first use";

    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    std::atomic<int> connected{0};
    // All the threads race for the same first use. Each has to see success, including those that
    // lose the race, while `loaded` ends at 1.
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            if (dhcpsapi::LoadDhcpServerModule() == win::ERROR_SUCCESS) {
                ++connected;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(connected.load(), kThreads);
    EXPECT_TRUE(mapped(moduleName));
    {
        std::lock_guard guard(reports.lock);
        EXPECT_EQ(reports.loaded, 1);
        EXPECT_TRUE(reports.errors.empty());
    }

    // The module's connection check, its diagnostics reaching this program's sink.
    EXPECT_EQ(connect(server.User(), server.Password() + L"x"), win::ERROR_LOGON_FAILURE);
    {
        std::lock_guard guard(reports.lock);
        EXPECT_FALSE(reports.errors.empty()) << "the module's diagnostic did not arrive";
    }
    EXPECT_EQ(connect(server.User(), server.Password()), win::ERROR_SUCCESS);

    // The impersonation is this program's (thread-local) state, read by the module's backend.
    std::size_t count = 0;
    // A successful connection is not enough: with no one impersonated, the backend refuses the
    // call.
    EXPECT_EQ(enumSubnets(&count), win::ERROR_ACCESS_DENIED);
    wnet::HANDLE token = nullptr;
    ASSERT_TRUE(wnet::LogonUserW(server.User().c_str(), L"127.0.0.1", server.Password().c_str(),
                                 wnet::LOGON32_LOGON_NEW_CREDENTIALS, wnet::LOGON32_PROVIDER_DEFAULT,
                                 &token));
    ASSERT_TRUE(wnet::ImpersonateLoggedOnUser(token));
    // The token is closed before it is needed, so the listing below also shows that the
    // impersonation does not depend on the open handle.
    wnet::CloseHandle(token);
    ASSERT_EQ(enumSubnets(&count), win::ERROR_SUCCESS);
    // PlainConfig(2) in SetUp() is what makes this 2.
    EXPECT_EQ(count, 2u);
    // The backend the module made is in this program's registry.
    EXPECT_NE(dhcpsapi::BackendFor(L"127.0.0.1"), nullptr);
    wnet::RevertToSelf();
    // The same call is refused again once the impersonation ends, so the backend reads the
    // identity at each call and does not keep the earlier one.
    EXPECT_EQ(enumSubnets(&count), win::ERROR_ACCESS_DENIED);
}

#ifdef BWR_PXE_TOOL
// The window as built: it finds its module beside it (the build tree mirrors the installed
// layout); a copy of it elsewhere has none, says so and keeps running, and its login fails
// with the code, logged.
struct WindowRun {
    std::string out;
    std::string err;
    bool exited = false; // it ended by itself (it should not: the window stays up)
};

// Starts the program in `folder` with its output sent to files, polls until "first paint" appears,
// the process ends or 60 seconds pass, then kills it and returns what it wrote. A timeout is not
// marked in the result; callers notice it by the missing text.
WindowRun runWindow(const fs::path& program, const fs::path& folder, const std::vector<std::string>& extra) {
    const fs::path out = folder / "out.txt";
    const fs::path err = folder / "err.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    env.emplace_back("BWR_REPORT_PAINT=1");
    env.push_back("BWR_MACHINE=" + std::string(BWR_SOURCE_DIR) + "/examples/machines/demo.json");
    // Taken only after `env` is complete, because a further push_back could move the strings and
    // leave these pointers dangling.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    // The end of the list is marked by a null pointer, not by a length.
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order added and before it executes the program, so a
    // relative program path would be looked up in `folder`.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // O_TRUNC matters because the test runs three windows in one folder: a "first paint" left by
    // the previous run would end the wait at once.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    WindowRun run;
    // posix_spawn returns an error number, not -1. When it fails, nothing is waited for or killed
    // and `exited` stays false.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(out);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("first paint") != std::string::npos) {
                break;
            }
            // With WNOHANG this returns 0 while the process runs and its pid once it has ended,
            // which also reaps it.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                run.exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A process already reaped must not be signalled, as its number may belong to another one
        // by then. The wait after the kill makes sure nothing more is written before the files are
        // read.
        if (!run.exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    auto read = [](const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    run.out = read(out);
    run.err = read(err);
    return run;
}

TEST(DhcpModuleWindow, TheWindowFindsItsModuleBesideItAndACopyWithoutOneSaysSo) {
    // A program folder: the pictures from the tree, the log in its Logs/.
    const fs::path folder = fs::temp_directory_path() / ("bwr-module-window." + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::create_directory_symlink(fs::path(BWR_SOURCE_DIR) / "Images", folder / "Images");
    const WindowRun built = runWindow(BWR_PXE_TOOL, folder, {"BWR_LOAD_DHCP_MODULE=1"});
    // The program prints the resolved path, so the expected one is resolved too, in case the build
    // tree is reached through links.
    EXPECT_NE(built.out.find("pxe-tool: DHCP server module loaded from " +
                             fs::weakly_canonical(BWR_DHCP_MODULE_PATH).string()),
              std::string::npos)
        << built.out << built.err;
    EXPECT_NE(built.out.find("first paint"), std::string::npos) << built.err;

    // Only the program is copied, so the module is absent from the place where it looks. The
    // working folder stays the same, so Images and Logs are still found.
    const fs::path copy = folder / "bin" / "pxe-tool";
    fs::create_directories(copy.parent_path());
    fs::copy_file(BWR_PXE_TOOL, copy);
    const WindowRun alone = runWindow(copy, folder, {"BWR_LOAD_DHCP_MODULE=1"});
    EXPECT_NE(
        alone.err.find("pxe-tool: DHCP server module not loaded: error 126: The specified module could not "
                       "be found."),
        std::string::npos)
        << alone.err;
    EXPECT_FALSE(alone.exited);
    EXPECT_NE(alone.out.find("first paint"), std::string::npos) << alone.err;

    // This run does not set BWR_LOAD_DHCP_MODULE, so the login itself is the first use that meets
    // the missing module.
    const WindowRun login = runWindow(copy, folder,
                                      {"BWR_START_PAGE=connected", "BWR_DHCP_SERVER=127.0.0.1",
                                       "BWR_DHCP_USER=pxe-admin", "BWR_DHCP_PASSWORD=not-used"});
    EXPECT_FALSE(login.exited);
    EXPECT_NE(login.err.find("the DHCP login did not succeed"), std::string::npos) << login.err;
    std::string logged;
    // The log files' names are not assumed: whatever lies in Logs is joined and searched as one
    // text.
    for (const auto& entry : fs::directory_iterator(folder / "Logs")) {
        std::ifstream in(entry.path());
        logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(logged.find("Add Connection Error: 126"), std::string::npos) << logged;
    EXPECT_NE(logged.find("/dhcp-kea.so is missing"), std::string::npos) << logged;
    // remove_all deletes the Images link itself and does not follow it into the source tree.
    fs::remove_all(folder);
}
#endif

} // namespace
