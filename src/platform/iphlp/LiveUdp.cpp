/*
 * Lists the IPv4 UDP sockets of the running Linux host and finds a process that holds each one. A
 * sock_diag netlink dump is tried first and the text of /proc/net/udp is the fallback; both build
 * their list locally and move it to the caller only on success, so a failed source leaves the
 * output untouched. One dump routine serves both listing and counting through different callbacks.
 * The socket inode links the two halves: each listed socket carries it, and the owner search
 * matches it against the descriptor links under /proc.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include <netlink/addr.h>
#include <netlink/idiag/idiagnl.h>
#include <netlink/idiag/msg.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include "platform/iphlp/UdpSource.h"

namespace iphlp::detail {

namespace {

// Frees the netlink handle on each way out of DumpSockDiag, early returns included. The allocation
// can yield null, so a user must check sk first.
struct NlSocket {
    nl_sock* sk = nl_socket_alloc();
    ~NlSocket() {
        if (sk != nullptr) {
            nl_socket_free(sk);
        }
    }
};

int OnDiagMessage(nl_msg* msg, void* arg) {
    auto* out = static_cast<std::vector<UdpSocket>*>(arg);
    idiagnl_msg* parsed = nullptr;
    // A message that cannot be parsed is dropped alone; NL_SKIP lets the dump go on with the next
    // one.
    if (idiagnl_msg_parse(nlmsg_hdr(msg), &parsed) < 0 || parsed == nullptr) {
        return NL_SKIP;
    }
    UdpSocket s;
    // The source address comes as the kernel's 16-byte field, IPv4 in its first four bytes;
    // the port as it lies in the message (network byte order).
    if (nl_addr* src = idiagnl_msg_get_src(parsed); src != nullptr && nl_addr_get_len(src) >= 4) {
        std::memcpy(&s.address, nl_addr_get_binary_addr(src), 4);
    }
    s.port = ntohs(idiagnl_msg_get_sport(parsed));
    s.inode = idiagnl_msg_get_inode(parsed);
    out->push_back(s);
    // Parsing handed over a reference to the object. Dropping it here, after the fields were
    // copied out, keeps a dump from leaking one object per socket.
    idiagnl_msg_put(parsed);
    return NL_OK;
}

// Counts without parsing, so a size query builds no socket list. `arg` must point to a
// std::size_t, as the cast is unchecked.
int CountDiagMessage(nl_msg* /*msg*/, void* arg) {
    ++*static_cast<std::size_t*>(arg);
    return NL_OK;
}

// Dumps all UDP sockets of AF_INET, every state, handing each message to `callback`.
bool DumpSockDiag(nl_recvmsg_msg_cb_t callback, void* arg) {
    NlSocket s;
    if (s.sk == nullptr || idiagnl_connect(s.sk) < 0) {
        return false;
    }
    inet_diag_req_v2 req{};
    req.sdiag_family = AF_INET;
    req.sdiag_protocol = IPPROTO_UDP;
    // The field is a mask with one bit per socket state; all bits set means no socket is filtered
    // out by its state.
    req.idiag_states = 0xFFFFFFFFu;
    if (nl_send_simple(s.sk, SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, &req, sizeof(req)) < 0) {
        return false;
    }
    // The callback must be in place before receiving starts. The receive call handles the parts of
    // the dump before it returns, so `arg` may be a local of the caller.
    nl_socket_modify_cb(s.sk, NL_CB_VALID, NL_CB_CUSTOM, callback, arg);
    return nl_recvmsgs_default(s.sk) >= 0;
}

} // namespace

bool ReadUdpThroughSockDiag(std::vector<UdpSocket>* sockets) {
    std::vector<UdpSocket> found;
    if (!DumpSockDiag(OnDiagMessage, &found)) {
        return false;
    }
    *sockets = std::move(found);
    return true;
}

bool CountLiveUdpSockets(std::size_t* count) {
    std::size_t n = 0;
    if (DumpSockDiag(CountDiagMessage, &n)) {
        *count = n;
        return true;
    }
    // The text file offers no ready count, so the fallback parses all of it and takes the list's
    // size.
    std::vector<UdpSocket> sockets;
    if (!ReadUdpFromProcNet(&sockets)) {
        return false;
    }
    *count = sockets.size();
    return true;
}

// "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode"
bool ReadUdpFromProcNet(std::vector<UdpSocket>* sockets) {
    std::ifstream in("/proc/net/udp");
    if (!in) {
        return false;
    }
    std::string line;
    std::getline(in, line); // header
    std::vector<UdpSocket> found;
    while (std::getline(in, line)) {
        unsigned sl = 0;
        unsigned addr = 0;
        unsigned port = 0;
        unsigned long long inode = 0;
        char rem[64];
        unsigned st = 0;
        unsigned txq = 0;
        unsigned rxq = 0;
        unsigned tr = 0;
        unsigned long when = 0;
        unsigned long retr = 0;
        unsigned uid = 0;
        unsigned long timeout = 0;
        if (std::sscanf(line.c_str(), " %u: %8X:%4X %63s %X %X:%X %X:%lX %lX %u %lu %llu", &sl, &addr, &port,
                        rem, &st, &txq, &rxq, &tr, &when, &retr, &uid, &timeout, &inode) != 13) {
            continue;
        }
        // The kernel prints the address as the 32-bit value it stores, so the value read back
        // is the address as it lies in memory.
        found.push_back(UdpSocket{static_cast<std::uint32_t>(addr), static_cast<std::uint16_t>(port), inode});
    }
    *sockets = std::move(found);
    return true;
}

bool ReadLiveUdpSockets(std::vector<UdpSocket>* sockets) {
    return ReadUdpThroughSockDiag(sockets) || ReadUdpFromProcNet(sockets);
}

std::unordered_map<std::uint64_t, DWORD> FindSocketOwners(const std::vector<std::uint64_t>& inodes) {
    std::unordered_map<std::uint64_t, DWORD> owners;
    if (inodes.empty()) {
        return owners;
    }
    // The flag turns true once an owner is found. Duplicate inodes collapse into one key, so
    // `open` below counts distinct inodes still without an owner and lets the outer loop stop
    // early at zero.
    std::unordered_map<std::uint64_t, bool> wanted;
    wanted.reserve(inodes.size() * 2);
    for (auto ino : inodes) {
        wanted.emplace(ino, false);
    }
    std::size_t open = wanted.size();

    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return owners;
    }
    // On success the DIR stream owns procFd, and closedir closes it. The descriptor stays usable
    // for openat meanwhile, but must not be closed separately.
    DIR* proc = ::fdopendir(procFd);
    if (proc == nullptr) {
        ::close(procFd);
        return owners;
    }
    constexpr std::string_view kPrefix = "socket:[";
    char path[32];
    char link[64];
    while (open > 0) {
        const dirent* e = ::readdir(proc);
        if (e == nullptr) {
            break;
        }
        DWORD pid = 0;
        const char* nameEnd = e->d_name + std::strlen(e->d_name);
        // The whole name must be a number: "1234" is a process, while "self" or a name with
        // trailing letters is passed over.
        auto [end, ec] = std::from_chars(e->d_name, nameEnd, pid);
        if (ec != std::errc() || end != nameEnd || pid == 0) {
            continue;
        }
        std::snprintf(path, sizeof(path), "%u/fd", pid);
        const int fdDir = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0) {
            continue; // gone, or not ours to look at
        }
        DIR* fds = ::fdopendir(fdDir);
        if (fds == nullptr) {
            ::close(fdDir);
            continue;
        }
        while (const dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') {
                continue;
            }
            // readlinkat writes no terminator, so each later read is bounded by n. The longest
            // socket link, 8 prefix characters, 20 digits and a bracket, takes 29 of the 64 bytes.
            // A failure returns -1 and falls under the length test below.
            const ssize_t n = ::readlinkat(fdDir, f->d_name, link, sizeof(link));
            if (n <= static_cast<ssize_t>(kPrefix.size()) ||
                std::string_view(link, kPrefix.size()) != kPrefix) {
                continue;
            }
            std::uint64_t ino = 0;
            // "socket:[48213]" yields 48213 with p on the closing bracket. The test against link +
            // n comes before *p so that nothing past the link is read.
            auto [p, err] = std::from_chars(link + kPrefix.size(), link + n, ino);
            if (err != std::errc() || p == link + n || *p != ']') {
                continue;
            }
            auto it = wanted.find(ino);
            // The first process seen with a socket keeps it; further holders, such as a child that
            // inherited the descriptor, change neither the owner nor the count.
            if (it != wanted.end() && !it->second) {
                it->second = true;
                owners.emplace(ino, pid);
                --open;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return owners;
}

} // namespace iphlp::detail
