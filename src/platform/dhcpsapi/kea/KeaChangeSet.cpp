/*
 * Collects the writes of one change to a Kea configuration so that they can be made again on a
 * newer one. Apply runs each write on a private copy of the baseline, records those that stand and
 * merges the parts they touched. Conflict compares only those parts between the baseline and the
 * current configuration, Replay runs the recorded writes on the current one in their original
 * order, and Holds tells whether a running configuration has the result. The helpers cut out the
 * comparable parts, so edits elsewhere do not count.
 */
#include "platform/dhcpsapi/kea/KeaChangeSet.h"

#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/win/WinTypes.h"

namespace dhcpsapi::kea {

namespace {

const json* findClass(const json& dhcp4, const std::string& name) {
    const auto list = dhcp4.find("client-classes");
    if (list == dhcp4.end() || !list->is_array()) {
        return nullptr;
    }
    for (const json& cls : *list) {
        if (cls.is_object()) {
            const auto n = cls.find("name");
            if (n != cls.end() && n->is_string() && n->get_ref<const std::string&>() == name) {
                return &cls;
            }
        }
    }
    return nullptr;
}

const json* findSubnet(const json& dhcp4, DhcpIpAddress address) {
    for (const json* subnet : AllSubnets(dhcp4)) {
        // An entry whose text gives no network yields an empty optional, which equals no address,
        // so it is passed over.
        const auto text = subnet->find("subnet");
        if (text != subnet->end() && text->is_string() &&
            SubnetNetwork(text->get_ref<const std::string&>()) == address) {
            return subnet;
        }
    }
    return nullptr;
}

// The entries of the options `codes` in `holder`, as the server would report them.
json optionsOf(const json& holder, const std::set<unsigned>& codes) {
    // A holder without an option list and one without these codes both give an empty array and so
    // compare equal.
    json out = json::array();
    const auto options = holder.find("option-data");
    if (options == holder.end() || !options->is_array()) {
        return out;
    }
    for (const json& entry : *options) {
        if (auto code = OptionCode(entry); code && codes.count(*code) != 0) {
            out.push_back(CanonicalOption(entry));
        }
    }
    return out;
}

// Null stands for an absent class, so a class added or removed in between counts as a difference.
json classPart(const json& dhcp4, const std::string& name) {
    const json* cls = findClass(dhcp4, name);
    return cls != nullptr ? CanonicalClass(*cls) : json();
}

// The fixed fields that go with options 66/67 in `holder`.
json fieldsOf(const json& holder) {
    json out = json::object();
    for (std::string_view key : {kNextServerField, kFileField}) {
        out[std::string(key)] = FixedField(holder, key);
    }
    return out;
}

// The boot options, fixed fields and required classes of a scope, and the other options set
// there.
json scopePart(const json& dhcp4, DhcpIpAddress address, std::set<unsigned> codes) {
    const json* subnet = findSubnet(dhcp4, address);
    if (subnet == nullptr) {
        return json();
    }
    // `codes` is this function's own copy. Adding the two boot options means they are compared
    // even when the change wrote only some other option of the scope.
    codes.insert(kOptionBootFile);
    codes.insert(kOptionTftpServer);
    json part = json::object();
    part["options"] = optionsOf(*subnet, codes);
    part["fields"] = fieldsOf(*subnet);
    part["required"] = RequiredClasses(*subnet);
    return part;
}

} // namespace

// An object that already exists counts as done, so a replay goes on when the class or policy was
// created on the server in the meantime.
bool WriteStands(DWORD code) {
    return code == win::ERROR_SUCCESS || code == win::ERROR_DHCP_CLASS_ALREADY_EXISTS ||
           code == win::ERROR_DHCP_POLICY_EXISTS;
}

KeaChangeSet::KeaChangeSet(std::shared_ptr<const json> baseline, KeaDialect dialect)
    : baseline_(std::move(baseline)), dialect_(dialect) {
    // A null baseline is treated as an empty configuration, because Apply and Conflict dereference
    // it unchecked.
    if (baseline_ == nullptr) {
        baseline_ = std::make_shared<const json>(json::object());
    }
}

DWORD KeaChangeSet::Apply(const std::string& what, KeaWrite write, std::string* error) {
    // The copy is made at the first write and kept, so each later write sees what the earlier ones
    // did.
    if (working_ == nullptr) {
        working_ = std::make_unique<json>(*baseline_);
    }
    KeaConfigEdit edit(*working_, dialect_);
    const DWORD code = write(edit);
    if (code != win::ERROR_SUCCESS) {
        *error = edit.Error();
    }
    // An "already exists" answer passes both tests: its error text is set, yet the write is
    // recorded for the replay. Other failures are not recorded.
    if (WriteStands(code)) {
        touches_.Merge(edit.Touches());
        writes_.push_back({what, std::move(write)});
    }
    return code;
}

std::string KeaChangeSet::Conflict(const json& current) const {
    return difference(*baseline_, current);
}

std::string KeaChangeSet::difference(const json& from, const json& to) const {
    for (const std::string& name : touches_.classes) {
        if (classPart(from, name) != classPart(to, name)) {
            return "the class " + name;
        }
    }
    for (const auto& [address, codes] : touches_.scopes) {
        if (scopePart(from, address, codes) != scopePart(to, address, codes)) {
            return "the boot options or required classes of the scope " + AddressText(address);
        }
    }
    for (unsigned code : touches_.serverOptions) {
        if (optionsOf(from, {code}) != optionsOf(to, {code})) {
            return "the server-level option " + std::to_string(code);
        }
        // Two of the options also have a fixed field at server level, so a change made only to
        // that field is found too. Other codes leave `field` empty and skip the comparison.
        const std::string_view field = code == kOptionTftpServer ? kNextServerField
                                       : code == kOptionBootFile ? kFileField
                                                                 : std::string_view();
        if (!field.empty() && FixedField(from, field) != FixedField(to, field)) {
            return "the server-level " + std::string(field);
        }
    }
    return {};
}

bool KeaChangeSet::Holds(const json& running, const json& made) const {
    if (!difference(made, running).empty()) {
        return false;
    }
    // Making the change also orders the required classes of every scope.
    for (const json* subnet : AllSubnets(made)) {
        const auto text = subnet->find("subnet");
        const std::optional<DhcpIpAddress> network = text != subnet->end() && text->is_string()
                                                         ? SubnetNetwork(text->get_ref<const std::string&>())
                                                         : std::nullopt;
        // Without a readable network the subnet cannot be looked up in `running`, so it is left
        // out of the check.
        if (!network) {
            continue;
        }
        const json* there = findSubnet(running, *network);
        if (there == nullptr || RequiredClasses(*there) != RequiredClasses(*subnet)) {
            return false;
        }
    }
    return true;
}

bool KeaChangeSet::Replay(json& current, bool* changed, std::string* error) const {
    // Edits `current` in place. A write that fails part way leaves the earlier ones in it and
    // `*changed` unset, so the caller must not use `current` after false.
    KeaConfigEdit edit(current, dialect_);
    for (const Accepted& w : writes_) {
        if (!WriteStands(w.write(edit))) {
            *error = w.what + ": " + edit.Error();
            return false;
        }
    }
    edit.ArrangeRequiredClasses();
    *changed = edit.Changed();
    return true;
}

std::string KeaChangeSet::Name() const {
    // With no recorded write, as with several, the general wording is used.
    return writes_.size() == 1 ? writes_.front().what : std::string("the update");
}

} // namespace dhcpsapi::kea
