#pragma once
// libnftables, loaded when the live host's firewall is first read (a troubleshooting run), not
// when the program starts: a window that never runs the checks maps none of it (nor libnftnl,
// libmnl, libjansson, libxtables and libgmp behind it). The entry points are those of
// <nftables/libnftables.h>.

#include <nftables/libnftables.h>

namespace netfw {

struct NftablesLibrary {
    decltype(&nft_ctx_new) ctxNew = nullptr;
    decltype(&nft_ctx_free) ctxFree = nullptr;
    decltype(&nft_ctx_output_set_flags) outputSetFlags = nullptr;
    decltype(&nft_ctx_buffer_output) bufferOutput = nullptr;
    decltype(&nft_ctx_buffer_error) bufferError = nullptr;
    decltype(&nft_run_cmd_from_buffer) runCmdFromBuffer = nullptr;
    decltype(&nft_ctx_get_output_buffer) getOutputBuffer = nullptr;
    decltype(&nft_ctx_get_error_buffer) getErrorBuffer = nullptr;
};

// The library (loaded at the first call, once, from any thread), or null when this host does
// not have it or it lacks an entry point.
const NftablesLibrary* Nftables();

} // namespace netfw
