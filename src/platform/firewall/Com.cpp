/*
 * Models COM initialisation as bookkeeping alone: a per-thread model and call count, plus a
 * process-wide count of live apartments and a security flag under processLock. Only a thread's
 * first initialisation and its last uninitialisation touch the process-wide count, and the flag is
 * cleared when that count returns to 0.
 */
#include "platform/firewall/Com.h"

#include <mutex>

namespace com {

namespace {

struct ThreadApartment {
    Apartment model = Apartment::None;
    int count = 0;
};

thread_local ThreadApartment apartment;

std::mutex processLock;
int liveApartments = 0;
bool securityDone = false;

} // namespace

HRESULT FailureFromCode(std::int64_t code) {
    if (code == 0) {
        return E_FAIL;
    }
    // The low 32 bits decide, so -2147024891 and 2147942405 both give 0x80070005; a plain 5 is not
    // a failure HRESULT and becomes the same value below.
    const auto asHresult = static_cast<HRESULT>(static_cast<std::uint32_t>(code));
    if (FAILED(asHresult)) {
        return asHresult;
    }
    return HRESULT_FROM_WIN32(static_cast<DWORD>(code));
}

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    // The mask lets bits 1 to 3 through, but only bit 1 (0x2) selects the model.
    if (reserved != nullptr || (coInit & ~DWORD{0x0E}) != 0) {
        return E_INVALIDARG;
    }
    const Apartment wanted =
        (coInit & COINIT_APARTMENTTHREADED) != 0 ? Apartment::SingleThreaded : Apartment::MultiThreaded;
    if (apartment.count > 0) {
        if (apartment.model != wanted) {
            return RPC_E_CHANGED_MODE;
        }
        ++apartment.count;
        return S_FALSE;
    }
    apartment.model = wanted;
    apartment.count = 1;
    std::lock_guard lock(processLock);
    ++liveApartments;
    return S_OK;
}

void CoUninitialize() {
    if (apartment.count == 0) {
        return;
    }
    if (--apartment.count > 0) {
        return;
    }
    apartment.model = Apartment::None;
    std::lock_guard lock(processLock);
    if (--liveApartments == 0) {
        securityDone = false;
    }
}

HRESULT CoInitializeSecurity(DWORD, DWORD, DWORD) {
    if (apartment.count == 0) {
        return CO_E_NOTINITIALIZED;
    }
    std::lock_guard lock(processLock);
    if (securityDone) {
        return RPC_E_TOO_LATE;
    }
    securityDone = true;
    return S_OK;
}

Apartment CurrentApartment() {
    return apartment.model;
}

int InitializeCount() {
    return apartment.count;
}

bool SecurityInitialized() {
    std::lock_guard lock(processLock);
    return securityDone;
}

} // namespace com
