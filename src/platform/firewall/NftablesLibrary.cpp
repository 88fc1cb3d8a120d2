/*
 * Loads libnftables at run time and resolves the entry points the program calls, as a table that
 * is either complete or not available at all. Nftables() runs load() once and hands out the same
 * table from then on.
 */
#include "platform/firewall/NftablesLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace netfw {

namespace {

template <typename Fn> bool bind(void* handle, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return *slot != nullptr;
}

std::optional<NftablesLibrary> load() {
    // RTLD_NOW resolves the library's undefined symbols here, so a broken installation fails at
    // this call and not in the middle of a later one.
    void* handle = dlopen(BWR_NFTABLES_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    NftablesLibrary library;
    const bool complete = bind(handle, "nft_ctx_new", &library.ctxNew) &&
                          bind(handle, "nft_ctx_free", &library.ctxFree) &&
                          bind(handle, "nft_ctx_output_set_flags", &library.outputSetFlags) &&
                          bind(handle, "nft_ctx_buffer_output", &library.bufferOutput) &&
                          bind(handle, "nft_ctx_buffer_error", &library.bufferError) &&
                          bind(handle, "nft_run_cmd_from_buffer", &library.runCmdFromBuffer) &&
                          bind(handle, "nft_ctx_get_output_buffer", &library.getOutputBuffer) &&
                          bind(handle, "nft_ctx_get_error_buffer", &library.getErrorBuffer);
    if (!complete) {
        dlclose(handle);
        return std::nullopt;
    }
    return library; // stays loaded for the life of the process
}

} // namespace

// Initialisation of the static is thread-safe. A failed load is kept too, so it is not tried
// again.
const NftablesLibrary* Nftables() {
    static const std::optional<NftablesLibrary> library = load();
    return library ? &*library : nullptr;
}

} // namespace netfw
