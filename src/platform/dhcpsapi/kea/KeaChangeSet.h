#pragma once
// The writes of one update, made on the server as one change of its configuration.
//
// Each write is checked and answered as it comes, on the configuration as the update's earlier
// writes left it, starting from the configuration last read (the baseline). When the update
// ends, the accepted writes are made again on the server's configuration as it is by then, so
// that whatever someone else changed meanwhile is kept, unless someone changed what the writes
// touch (a class or policy they create or edit, the boot options, next-server and file fields
// and required classes of a scope they write into, a server-level option they set and the
// field that goes with it): then nothing is made and the update
// is refused as a whole.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpTypes.h"
#include "platform/dhcpsapi/kea/KeaConfigEdit.h"
#include "platform/dhcpsapi/kea/KeaNames.h"

namespace dhcpsapi::kea {

// One write as a change of a configuration; answers with the write's code.
using KeaWrite = std::function<DWORD(KeaConfigEdit&)>;

// Whether a write's code means that the write stands: done, or (a class or policy that exists)
// already so.
bool WriteStands(DWORD code);

class KeaChangeSet {
public:
    // `baseline`: the configuration ("Dhcp4") the writes are checked against.
    KeaChangeSet(std::shared_ptr<const nlohmann::json> baseline, KeaDialect dialect);

    // Checks and applies one write named `what`; its code, with why it failed in `*error`. A
    // write that does not stand changes nothing and is not made later.
    DWORD Apply(const std::string& what, KeaWrite write, std::string* error);

    // Whether no write stands (there is nothing to make on the server).
    bool Empty() const { return writes_.empty(); }

    // Empty when everything the writes touch is in `current` as it was in the baseline;
    // otherwise what changed, for the log.
    std::string Conflict(const nlohmann::json& current) const;

    // Whether the configuration `running` holds what making the change gave in `made`: the same
    // parts the writes touch and the same required classes in every scope. Other parts (what
    // others change meanwhile, defaults the server fills in) do not count.
    bool Holds(const nlohmann::json& running, const nlohmann::json& made) const;

    // Makes the writes on `current` and orders the scopes' required classes; false with why when
    // a write no longer stands there. `*changed`: whether `current` changed.
    bool Replay(nlohmann::json& current, bool* changed, std::string* error) const;

    // The change's name for messages: its only write's name, or "the update".
    std::string Name() const;

    // The configuration the writes were checked against.
    const std::shared_ptr<const nlohmann::json>& Baseline() const { return baseline_; }

private:
    // Empty when the parts the writes touch are the same in both; otherwise the first that is not.
    std::string difference(const nlohmann::json& from, const nlohmann::json& to) const;

    struct Accepted {
        std::string what;
        KeaWrite write;
    };
    std::shared_ptr<const nlohmann::json> baseline_;
    std::unique_ptr<nlohmann::json> working_; // the baseline with the writes so far, from the first
    KeaDialect dialect_;
    std::vector<Accepted> writes_;
    KeaTouches touches_;
};

} // namespace dhcpsapi::kea
