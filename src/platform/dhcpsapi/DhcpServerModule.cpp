/*
 * Puts a loader between the process's DHCP hooks and a shared object that supplies the actual
 * access. InstallDhcpServerModule hands one ModuleLoader to both the authenticator and the backend
 * factory, so whichever is called first runs load() and the other finds its result. load() goes
 * through fixed steps (file check, dlopen, entry points, build check, open, result check) and sets
 * access_ only after they all pass. LoadDhcpServerModule reaches the same loader through
 * `installed` to load ahead of need.
 */
#include "platform/dhcpsapi/DhcpServerModule.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "install/BuildInfo.h"
#include "platform/dhcpsapi/DhcpServerModuleEntry.h"

namespace dhcpsapi {

namespace {

// The module of one installation: loaded once, by the first caller, whatever its thread.
class ModuleLoader {
public:
    ModuleLoader(std::filesystem::path file, DhcpModuleReports reports)
        : file_(std::move(file)), reports_(std::move(reports)) {}

    // The module's access, loading the module first when it is not loaded yet.
    win::DWORD Access(std::shared_ptr<const DhcpServerAccess>* access) {
        // Held for the whole load, so a second thread waits and then finds access_ set instead of
        // loading the module again.
        std::lock_guard guard(lock_);
        win::DWORD code = win::ERROR_SUCCESS;
        if (access_ == nullptr) {
            try {
                code = load();
            } catch (const std::exception& e) {
                code = win::ERROR_NOT_ENOUGH_MEMORY;
                report(reports_.error,
                       "the DHCP server module " + file_.string() + " was not loaded: " + e.what());
            }
        }
        *access = access_;
        return code;
    }

private:
    static void report(const std::function<void(const std::string&)>& sink, const std::string& line) {
        if (sink) {
            sink(line);
        }
    }

    win::DWORD fail(win::DWORD code, const std::string& why) {
        report(reports_.error, "the DHCP server module " + file_.string() + " " + why);
        return code;
    }

    win::DWORD load() {
        const auto started = std::chrono::steady_clock::now();
        std::error_code ec;
        // The error_code overload reports a path that cannot be examined without throwing; such a
        // path counts as a missing file.
        if (file_.empty() || !std::filesystem::is_regular_file(file_, ec)) {
            return fail(win::ERROR_MOD_NOT_FOUND, "is missing");
        }
        // Clears an error left by an earlier dl call, so the text read below belongs to this
        // dlopen.
        dlerror();
        // RTLD_NOW resolves the module's symbols here, so a name the program lacks fails the load
        // and not some later call. RTLD_LOCAL keeps the module's names out of lookups by libraries
        // loaded after it.
        void* handle = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            const std::string text = why != nullptr ? why : "unknown reason";
            // A name the program does not have, as Windows reports an import it cannot find.
            const bool unresolved = text.find("undefined symbol") != std::string::npos;
            return fail(unresolved ? win::ERROR_PROC_NOT_FOUND : win::ERROR_MOD_NOT_FOUND,
                        "cannot be loaded: " + text);
        }
        // Closed again unless the module is taken into use.
        std::unique_ptr<void, int (*)(void*)> held(handle, dlclose);
        auto build = reinterpret_cast<DhcpModuleBuildFn>(dlsym(handle, kDhcpModuleBuildEntry));
        auto open = reinterpret_cast<DhcpModuleOpenFn>(dlsym(handle, kDhcpModuleOpenEntry));
        if (build == nullptr || open == nullptr) {
            return fail(win::ERROR_PROC_NOT_FOUND,
                        std::string("has no entry point ") +
                            (build == nullptr ? kDhcpModuleBuildEntry : kDhcpModuleOpenEntry));
        }
        // Starts at 0, which differs from kDhcpModuleContract (1), so a build entry that leaves it
        // unwritten is refused below.
        unsigned contract = 0;
        const char* version = build(&contract);
        // Must come before open, which exchanges C++ objects whose layout both sides have to
        // share. Both values must match: contract 1 with another version text is still refused.
        if (contract != kDhcpModuleContract || version == nullptr ||
            std::strcmp(version, install::kVersion) != 0) {
            return fail(win::ERROR_PROC_NOT_FOUND,
                        std::string("belongs to another build (version ") +
                            (version != nullptr ? version : "none") + ", contract " +
                            std::to_string(contract) + "; the program: version " + install::kVersion +
                            ", contract " + std::to_string(kDhcpModuleContract) + ")");
        }
        DhcpModuleHost host;
        host.diagnostic = reports_.error;
        // Declared after `held`, so on a failing return it is destroyed first, while the module
        // code its members may need is still mapped.
        auto made = std::make_shared<DhcpServerAccess>();
        if (const win::DWORD code = open(&host, made.get()); code != win::ERROR_SUCCESS) {
            return fail(code, "did not open: error " + std::to_string(code));
        }
        // LoadingAuthenticator and the backend factory use these two members without a check of
        // their own.
        if (made->authenticator == nullptr || !made->backends) {
            return fail(win::ERROR_PROC_NOT_FOUND, "made no access to a DHCP server");
        }
        static_cast<void>(held.release()); // code of the module now runs in the process: it stays
        access_ = std::move(made);
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        // Prints whole milliseconds and one digit, cut and not rounded: 12345 microseconds gives
        // 12, then 345 / 100 = 3, so "12.3 ms".
        report(reports_.loaded, "loaded the DHCP server module " + file_.string() + " in " +
                                    std::to_string(took.count() / 1000) + "." +
                                    std::to_string(took.count() % 1000 / 100) + " ms");
        return win::ERROR_SUCCESS;
    }

    const std::filesystem::path file_;
    const DhcpModuleReports reports_;
    std::mutex lock_;
    std::shared_ptr<const DhcpServerAccess> access_;
};

// Answers the connection check with the module's authenticator, once it is loaded.
class LoadingAuthenticator : public wnet::ServerAuthenticator {
public:
    explicit LoadingAuthenticator(std::shared_ptr<ModuleLoader> loader) : loader_(std::move(loader)) {}

    win::DWORD authenticate(const std::wstring& server, const std::wstring& userName,
                            const std::wstring& password) override {
        std::shared_ptr<const DhcpServerAccess> access;
        if (const win::DWORD code = loader_->Access(&access); code != win::ERROR_SUCCESS) {
            return code;
        }
        return access->authenticator->authenticate(server, userName, password);
    }

private:
    std::shared_ptr<ModuleLoader> loader_;
};

std::mutex installedLock;
std::shared_ptr<ModuleLoader> installed;

} // namespace

void InstallDhcpServerModule(std::filesystem::path file, DhcpModuleReports reports) {
    auto loader = std::make_shared<ModuleLoader>(std::move(file), std::move(reports));
    {
        std::lock_guard guard(installedLock);
        installed = loader;
    }
    wnet::SetServerAuthenticator(std::make_shared<LoadingAuthenticator>(loader));
    // The lambda holds its own reference to the loader, so it does not depend on `installed`.
    // BackendFor does not keep a null answer, which is what lets the next call try the load again.
    SetDhcpServerBackendFactory([loader](const std::wstring& server) -> std::shared_ptr<DhcpServerBackend> {
        std::shared_ptr<const DhcpServerAccess> access;
        if (loader->Access(&access) != win::ERROR_SUCCESS) {
            return nullptr;
        }
        return access->backends(server);
    });
}

win::DWORD LoadDhcpServerModule() {
    std::shared_ptr<ModuleLoader> loader;
    {
        // Held only to copy the pointer; the load itself runs without it, so a concurrent install
        // need not wait for a slow load.
        std::lock_guard guard(installedLock);
        loader = installed;
    }
    if (loader == nullptr) {
        return win::ERROR_MOD_NOT_FOUND;
    }
    std::shared_ptr<const DhcpServerAccess> access;
    return loader->Access(&access);
}

} // namespace dhcpsapi
