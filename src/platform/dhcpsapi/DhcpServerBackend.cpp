/*
 * Keeps the process-wide choice of DHCP server backend behind one mutex. BackendFor returns the
 * single backend while no factory is set; otherwise it looks the server text up in a map and asks
 * the factory on a miss. Null answers are not stored, so the next call asks again.
 */
#include "platform/dhcpsapi/DhcpServerBackend.h"

#include <map>
#include <mutex>

namespace dhcpsapi {

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<DhcpServerBackend> single;
    DhcpServerBackendFactory factory;
    std::map<std::wstring, std::shared_ptr<DhcpServerBackend>> perServer;
    unsigned generation = 0; // counts factory changes
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void SetDhcpServerBackend(std::shared_ptr<DhcpServerBackend> backend) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.single = std::move(backend);
}

void SetDhcpServerBackendFactory(DhcpServerBackendFactory factory) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.factory = std::move(factory);
    r.perServer.clear();
    ++r.generation;
}

std::shared_ptr<DhcpServerBackend> BackendFor(const std::wstring& server) {
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    if (!r.factory) {
        return r.single;
    }
    if (auto it = r.perServer.find(server); it != r.perServer.end()) {
        return it->second;
    }
    // The factory may take its time (it may reach the network); do not hold the lock meanwhile.
    DhcpServerBackendFactory factory = r.factory;
    const unsigned generation = r.generation;
    guard.unlock();
    std::shared_ptr<DhcpServerBackend> made = factory(server);
    guard.lock();
    // The factory may have been replaced while the lock was released. A call that started at
    // generation 3 and comes back at 4 keeps its backend out of the new factory's map.
    if (made != nullptr && generation == r.generation) {
        r.perServer.emplace(server, made);
    }
    return made;
}

} // namespace dhcpsapi
