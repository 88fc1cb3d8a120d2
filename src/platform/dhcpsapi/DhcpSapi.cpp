/*
 * Implements the DHCP management calls as a thin layer over a backend looked up by server name. A
 * call checks its arguments, clears its outputs and goes through dispatch, which finds the backend
 * and turns exceptions into an error code. Results the caller must own are moved to the heap by
 * handOut and recorded in one mutex-guarded table, from which DhcpRpcFreeMemory later releases
 * them. DhcpBeginChanges and DhcpEndChanges bypass dispatch and keep a per-thread record of open
 * changes, so a change must be ended on the thread that began it.
 */
#include "platform/dhcpsapi/DhcpSapi.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dhcpsapi/DhcpOperation.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"

namespace dhcpsapi {

namespace {

// Blocks handed out to callers, each with the way to release it.
struct Allocations {
    std::mutex lock;
    // Keyed by the address the caller holds. The stored function remembers the block's real type,
    // which DhcpRpcFreeMemory cannot know from a void pointer.
    std::map<void*, std::function<void()>> blocks;
};

Allocations& allocations() {
    static Allocations a;
    return a;
}

template <typename T> T* handOut(std::unique_ptr<T> block) {
    T* raw = block.release();
    Allocations& a = allocations();
    std::lock_guard guard(a.lock);
    a.blocks.emplace(raw, [raw] { delete raw; });
    return raw;
}

// Runs `call` against the backend of `server`; a missing backend answers 1722 and an escaping
// exception 1726.
template <typename Call> DWORD dispatch(const wchar_t* server, Call&& call) {
    try {
        // Callers must have ruled out a null server, because a string cannot be built from one.
        // The shared pointer below keeps the backend alive until the call returns.
        const std::wstring name(server);
        std::shared_ptr<DhcpServerBackend> backend = BackendFor(name);
        if (backend == nullptr) {
            return win::RPC_S_SERVER_UNAVAILABLE;
        }
        return std::forward<Call>(call)(*backend, name);
    } catch (...) {
        return win::RPC_S_CALL_FAILED;
    }
}

// Covers the null check as well, so the calls may dereference the scope once this has passed.
bool validScope(const OptionScopeInfo* scope) {
    return scope != nullptr &&
           (scope->scopeType == OptionScopeType::Global || scope->scopeType == OptionScopeType::Subnet);
}

// The length is held apart from the bytes: it may be smaller than the vector, but a larger one
// would claim data that is not there.
bool validClass(const ClassInfo& info) {
    return !info.className.empty() && info.classDataLength <= info.classData.size();
}

bool validPolicy(const Policy& policy) {
    if (policy.policyName.empty()) {
        return false;
    }
    // Each condition points to its expression by index, so with 2 expressions parentExpr may be 0
    // or 1. A policy without conditions passes, while conditions without any expression fail.
    for (const PolicyCondition& c : policy.conditions) {
        if (c.valueLength > c.value.size() || c.parentExpr >= policy.expressions.size()) {
            return false;
        }
    }
    return true;
}

// Lets the V4 calls accept a null policy or vendor name, which the backend receives as an empty
// string.
std::wstring textOrEmpty(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// The value comes in by rvalue reference, so nothing is moved until this body runs, after the
// backend has filled it. That makes the order in which the callers' arguments are evaluated
// harmless. On an error code, the output keeps the null its caller set.
DWORD handOutValue(DWORD code, OptionValue&& value, OptionValue** out) {
    if (code == win::ERROR_SUCCESS) {
        *out = handOut(std::make_unique<OptionValue>(std::move(value)));
    }
    return code;
}

} // namespace

DWORD DhcpEnumSubnets(const wchar_t* serverIpAddress, DhcpResumeHandle* resumeHandle, DWORD preferredMaximum,
                      IpArray** enumInfo, DWORD* elementsRead, DWORD* elementsTotal) {
    if (serverIpAddress == nullptr || resumeHandle == nullptr || enumInfo == nullptr ||
        elementsRead == nullptr || elementsTotal == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    *enumInfo = nullptr;
    *elementsRead = 0;
    *elementsTotal = 0;
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) -> DWORD {
        std::vector<DhcpIpAddress> subnets;
        const DWORD code = backend.EnumSubnets(server, *resumeHandle, &subnets);
        if (code != win::ERROR_SUCCESS) {
            return code;
        }
        // The handle is an index into the backend's list, which is therefore taken to be the full
        // list and not the remainder. A handle at the end of a non-empty list means the
        // enumeration is over; an empty list with handle 0 goes on and yields an empty array,
        // which the caller must still free.
        const std::size_t start = *resumeHandle;
        if (start > subnets.size() || (start == subnets.size() && start != 0)) {
            return win::ERROR_NO_MORE_ITEMS;
        }
        // With 5 subnets and a maximum of 2, successive calls return 2, 2 and 1 elements and move
        // the handle to 2, 4 and 5. The first two report ERROR_MORE_DATA, the third success, and a
        // fourth ERROR_NO_MORE_ITEMS.
        const std::size_t count = std::min<std::size_t>(preferredMaximum, subnets.size() - start);
        auto block = std::make_unique<IpArray>();
        block->elements.assign(subnets.begin() + static_cast<std::ptrdiff_t>(start),
                               subnets.begin() + static_cast<std::ptrdiff_t>(start + count));
        *elementsRead = static_cast<DWORD>(count);
        *elementsTotal = static_cast<DWORD>(subnets.size());
        *resumeHandle = static_cast<DWORD>(start + count);
        *enumInfo = handOut(std::move(block));
        return start + count < subnets.size() ? win::ERROR_MORE_DATA : win::ERROR_SUCCESS;
    });
}

DWORD DhcpGetOptionValue(const wchar_t* serverIpAddress, DWORD optionId, const OptionScopeInfo* scopeInfo,
                         OptionValue** optionValue) {
    if (serverIpAddress == nullptr || !validScope(scopeInfo) || optionValue == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    *optionValue = nullptr;
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) {
        OptionValue value;
        return handOutValue(backend.GetOptionValue(server, optionId, *scopeInfo, &value), std::move(value),
                            optionValue);
    });
}

DWORD DhcpSetOptionValue(const wchar_t* serverIpAddress, DWORD optionId, const OptionScopeInfo* scopeInfo,
                         const OptionData* optionValue) {
    if (serverIpAddress == nullptr || !validScope(scopeInfo) || optionValue == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) {
        return backend.SetOptionValue(server, optionId, *scopeInfo, *optionValue);
    });
}

void DhcpRpcFreeMemory(void* bufferPointer) {
    if (bufferPointer == nullptr) {
        return;
    }
    std::function<void()> release;
    {
        Allocations& a = allocations();
        std::lock_guard guard(a.lock);
        const auto it = a.blocks.find(bufferPointer);
        // An address that is not in the table, such as one already freed, is ignored.
        if (it == a.blocks.end()) {
            return;
        }
        release = std::move(it->second);
        a.blocks.erase(it);
    }
    // Runs after the lock is released, so a block's destructor does not hold up other threads that
    // are handing out or freeing memory.
    release();
}

DWORD DhcpCreateClass(const wchar_t* serverIpAddress, DWORD reserved, const ClassInfo* classInfo) {
    if (serverIpAddress == nullptr || reserved != 0 || classInfo == nullptr || !validClass(*classInfo)) {
        return win::ERROR_INVALID_PARAMETER;
    }
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) {
        return backend.CreateClass(server, *classInfo);
    });
}

DWORD DhcpV4CreatePolicy(const wchar_t* serverIpAddress, const Policy* policy) {
    if (serverIpAddress == nullptr || policy == nullptr || !validPolicy(*policy)) {
        return win::ERROR_INVALID_PARAMETER;
    }
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) {
        return backend.V4CreatePolicy(server, *policy);
    });
}

DWORD DhcpV4SetOptionValue(const wchar_t* serverIpAddress, DWORD flags, DWORD optionId,
                           const wchar_t* policyName, const wchar_t* vendorName,
                           const OptionScopeInfo* scopeInfo, const OptionData* optionValue) {
    if (serverIpAddress == nullptr || !validScope(scopeInfo) || optionValue == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) {
        return backend.V4SetOptionValue(server, flags, optionId, textOrEmpty(policyName),
                                        textOrEmpty(vendorName), *scopeInfo, *optionValue);
    });
}

DWORD DhcpV4GetOptionValue(const wchar_t* serverIpAddress, DWORD flags, DWORD optionId,
                           const wchar_t* policyName, const wchar_t* vendorName,
                           const OptionScopeInfo* scopeInfo, OptionValue** optionValue) {
    if (serverIpAddress == nullptr || !validScope(scopeInfo) || optionValue == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    *optionValue = nullptr;
    return dispatch(serverIpAddress, [&](DhcpServerBackend& backend, const std::wstring& server) {
        OptionValue value;
        return handOutValue(backend.V4GetOptionValue(server, flags, optionId, textOrEmpty(policyName),
                                                     textOrEmpty(vendorName), *scopeInfo, &value),
                            std::move(value), optionValue);
    });
}

namespace {

// The changes open on this thread, per server.
struct OpenChange {
    // Counts the begins not yet matched by an end; the backend is told only of the outermost pair.
    unsigned depth = 0;
    // Once set by any level's end without commit, it stays set until the whole change is over.
    bool dropped = false;
    // Held so that the end goes to the same backend object as the begin, without a second lookup.
    std::shared_ptr<DhcpServerBackend> backend;
};
thread_local std::map<std::wstring, OpenChange> openChanges;

} // namespace

DWORD DhcpBeginChanges(const wchar_t* serverIpAddress) {
    if (serverIpAddress == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    try {
        const std::wstring server(serverIpAddress);
        // The key is the server text exactly as passed, so the same server spelled in another way
        // counts as a separate change.
        if (auto it = openChanges.find(server); it != openChanges.end()) {
            ++it->second.depth;
            return win::ERROR_SUCCESS;
        }
        std::shared_ptr<DhcpServerBackend> backend = BackendFor(server);
        if (backend == nullptr) {
            return win::RPC_S_SERVER_UNAVAILABLE;
        }
        if (const DWORD code = backend->BeginChanges(server); code != win::ERROR_SUCCESS) {
            return code;
        }
        // Recorded only after the backend accepted the change, so a failed begin leaves nothing
        // open and must not be matched by an end.
        openChanges[server] = OpenChange{1, false, std::move(backend)};
        return win::ERROR_SUCCESS;
    } catch (...) {
        return win::RPC_S_CALL_FAILED;
    }
}

DWORD DhcpEndChanges(const wchar_t* serverIpAddress, BOOL commit) {
    // Clears the outcome of an earlier change, so that what SettleChangeOutcome finds afterwards
    // can only be a report made during this call. Without such a report it derives the outcome
    // from the code.
    detail::ForgetChangeOutcome();
    const DWORD code = [&]() -> DWORD {
        if (serverIpAddress == nullptr) {
            return win::ERROR_INVALID_PARAMETER;
        }
        try {
            const std::wstring server(serverIpAddress);
            const auto it = openChanges.find(server);
            if (it == openChanges.end()) {
                return win::ERROR_INVALID_PARAMETER;
            }
            OpenChange& open = it->second;
            // One refusal drops the whole change: after two begins, an end with commit 0 and then
            // one with commit 1 still make the backend drop it. The inner end only lowers the
            // depth from 2 to 1 and returns success.
            open.dropped = open.dropped || commit == 0;
            if (--open.depth > 0) {
                return win::ERROR_SUCCESS;
            }
            // The backend and the decision are taken out first, because erasing the entry
            // invalidates both the iterator and the reference. The entry goes before the backend
            // is called, so even if that call fails or throws, the change is no longer open here
            // and a second end gets ERROR_INVALID_PARAMETER.
            const std::shared_ptr<DhcpServerBackend> backend = std::move(open.backend);
            const bool make = !open.dropped;
            openChanges.erase(it);
            return backend->EndChanges(server, make);
        } catch (...) {
            return win::RPC_S_CALL_FAILED;
        }
    }();
    detail::SettleChangeOutcome(code);
    return code;
}

// The casts discard the signatures, so whoever looks up an entry must cast it back to the exact
// function type before calling it. DhcpBeginChanges and DhcpEndChanges are not in this table and
// are reached by direct call.
win::ModuleExports ModuleExports() {
    return {
        {kDhcpEnumSubnets, reinterpret_cast<win::FARPROC>(&DhcpEnumSubnets)},
        {kDhcpGetOptionValue, reinterpret_cast<win::FARPROC>(&DhcpGetOptionValue)},
        {kDhcpSetOptionValue, reinterpret_cast<win::FARPROC>(&DhcpSetOptionValue)},
        {kDhcpRpcFreeMemory, reinterpret_cast<win::FARPROC>(&DhcpRpcFreeMemory)},
        {kDhcpCreateClass, reinterpret_cast<win::FARPROC>(&DhcpCreateClass)},
        {kDhcpV4CreatePolicy, reinterpret_cast<win::FARPROC>(&DhcpV4CreatePolicy)},
        {kDhcpV4SetOptionValue, reinterpret_cast<win::FARPROC>(&DhcpV4SetOptionValue)},
        {kDhcpV4GetOptionValue, reinterpret_cast<win::FARPROC>(&DhcpV4GetOptionValue)},
    };
}

void RegisterModule() {
    win::RegisterModule(kModuleName, ModuleExports());
}

// Counts the blocks handed out and not yet given to DhcpRpcFreeMemory, over all threads; a number
// that keeps growing points to a caller that does not free its results.
std::size_t OutstandingAllocations() {
    Allocations& a = allocations();
    std::lock_guard guard(a.lock);
    return a.blocks.size();
}

} // namespace dhcpsapi
