#pragma once
// Handles of the platform stand-in: each open object gets a distinct non-zero number of the
// handle type `Handle` (an enum over uintptr_t), looked up and closed under a lock, so a
// handle that is not open (never issued, or closed already) is always recognised.

#include <cstdint>
#include <map>
#include <mutex>

namespace win {

template <typename Handle, typename Object> class HandleTable {
public:
    explicit HandleTable(std::uintptr_t first) : next_(first) {}

    Handle add(Object object) {
        std::lock_guard lock(mutex_);
        next_ += 4;
        objects_[next_] = std::move(object);
        return Handle{next_};
    }

    // A copy of the object behind `handle`; false when the handle is not open.
    bool find(Handle handle, Object* out) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(static_cast<std::uintptr_t>(handle));
        if (it == objects_.end()) {
            return false;
        }
        *out = it->second;
        return true;
    }

    bool remove(Handle handle) {
        std::lock_guard lock(mutex_);
        return objects_.erase(static_cast<std::uintptr_t>(handle)) == 1;
    }

private:
    mutable std::mutex mutex_;
    std::uintptr_t next_;
    std::map<std::uintptr_t, Object> objects_;
};

} // namespace win
