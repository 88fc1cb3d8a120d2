#pragma once
// A fresh network namespace (with its own, empty nftables ruleset) for the calling thread,
// and loading a ruleset into it through libnftables. Needs root.

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <nftables/libnftables.h>

namespace nfttest {

// False with the reason when the thread cannot have a namespace of its own.
inline bool enterFreshNetworkNamespace(std::string* why) {
    if (::geteuid() != 0) {
        *why = "needs root to create a network namespace";
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Runs nft commands (a ruleset in nft syntax); the error text when they fail.
inline std::string runNft(const std::string& commands) {
    struct Free {
        void operator()(nft_ctx* c) const { nft_ctx_free(c); }
    };
    std::unique_ptr<nft_ctx, Free> ctx(nft_ctx_new(NFT_CTX_DEFAULT));
    nft_ctx_buffer_output(ctx.get());
    nft_ctx_buffer_error(ctx.get());
    if (nft_run_cmd_from_buffer(ctx.get(), commands.c_str()) != 0) {
        const char* e = nft_ctx_get_error_buffer(ctx.get());
        return e != nullptr && *e != '\0' ? e : "nft failed";
    }
    return {};
}

} // namespace nfttest
