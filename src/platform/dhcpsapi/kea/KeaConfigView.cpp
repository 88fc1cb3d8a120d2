/*
 * Answers Windows-style option queries from a fixed snapshot of a Kea configuration. The
 * constructor walks the subnets and client classes once and builds indexes by address, name, scope
 * and vendor class; the queries then only read these. The indexes point into the JSON, which the
 * view keeps alive by sharing its ownership. A query first finds the objects that could hold the
 * value, then takes the first one that has the option, and returns a Windows error code without
 * writing the result when there is none.
 */
#include "platform/dhcpsapi/kea/KeaConfigView.h"

#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/win/TextConvert.h"

namespace dhcpsapi::kea {

namespace {

// Gives the text that a class's mark holds as its scope, so that it can be compared with the mark
// directly.
std::string scopeText(const OptionScopeInfo& scope) {
    return scope.scopeType == OptionScopeType::Global ? std::string(kServerScope)
                                                      : AddressText(scope.subnetAddress);
}

} // namespace

// The whole text goes into a single string element, whatever the option's declared type.
OptionValue StringOptionValue(DWORD optionId, const std::string& text) {
    OptionValue value;
    value.optionId = optionId;
    OptionDataElement element;
    element.type = OptionDataType::String;
    element.text = win::Widen(text);
    value.value.elements.push_back(std::move(element));
    return value;
}

KeaConfigView::KeaConfigView(std::shared_ptr<const json> dhcp4) : dhcp4_(std::move(dhcp4)) {
    static const json kEmpty = json::object();
    // A null configuration is replaced by a shared empty object, so the queries need no null
    // check. The deleter does nothing because the object is static.
    if (dhcp4_ == nullptr) {
        dhcp4_ = std::shared_ptr<const json>(&kEmpty, [](const json*) {});
    }
    for (const json* s : AllSubnets(*dhcp4_)) {
        const auto text = s->find("subnet");
        if (text == s->end() || !text->is_string()) {
            continue;
        }
        const auto network = SubnetNetwork(text->get_ref<const std::string&>());
        // When two entries have the same network address, the first keeps its place and the later
        // one is ignored, so subnets_ holds no duplicates.
        if (network && subnetByAddress_.emplace(*network, s).second) {
            subnets_.push_back(*network);
        }
    }
    if (auto list = dhcp4_->find("client-classes"); list != dhcp4_->end() && list->is_array()) {
        for (const json& cls : *list) {
            if (!cls.is_object() || !cls.contains("name") || !cls["name"].is_string()) {
                continue;
            }
            ClassEntry entry;
            entry.cls = &cls;
            entry.name = cls["name"].get<std::string>();
            const json* mark = MarkOf(cls);
            entry.owned = mark != nullptr;
            entry.type = MarkText(mark, "type");
            entry.policy = MarkText(mark, "policy");
            entry.scope = MarkText(mark, "scope");
            entry.onlyIfRequired = IsOnlyIfRequired(cls);
            if (auto test = cls.find("test"); test != cls.end() && test->is_string()) {
                entry.archPrefix = ArchPrefixOfTest(test->get_ref<const std::string&>()).value_or("");
            }
            // Classes are indexed by position, not by address, because classes_ may move its
            // elements as it grows. The position is taken before the entry is added, and the maps
            // are filled before the entry is moved from. As emplace does not overwrite, the first
            // class of a name wins.
            const std::size_t index = classes_.size();
            classByName_.emplace(entry.name, index);
            if (entry.owned && entry.type == kTypeScopeOptions) {
                scopeOptionsByScope_.emplace(entry.scope, index);
            }
            if (entry.owned && entry.type == kTypeVendorClass) {
                const std::string data = MarkText(mark, "data");
                // Shorter data cannot hold a full architecture prefix, which takes 20 characters,
                // and is left out.
                if (data.size() >= 20) {
                    prefixByVendorClass_.emplace(entry.name, data.substr(0, 20));
                }
            }
            classes_.push_back(std::move(entry));
        }
    }
}

const json* KeaConfigView::subnet(DhcpIpAddress address) const {
    const auto it = subnetByAddress_.find(address);
    return it != subnetByAddress_.end() ? it->second : nullptr;
}

DWORD KeaConfigView::GetOptionValue(DWORD optionId, const OptionScopeInfo& scope, OptionValue* value) const {
    const json* found = nullptr;
    if (scope.scopeType == OptionScopeType::Global) {
        found = FindOption(*dhcp4_, optionId);
    } else {
        const json* s = subnet(scope.subnetAddress);
        if (s == nullptr) {
            return win::ERROR_DHCP_SUBNET_NOT_PRESENT;
        }
        // A subnet's own value wins on the wire, so it is the scope's value.
        found = FindOption(*s, optionId);
        // The marked scope-options class is consulted only when the subnet lacks the option. There
        // is no further step to the server level, so a value set only there is reported as not
        // present for the scope.
        if (found == nullptr) {
            if (auto it = scopeOptionsByScope_.find(AddressText(scope.subnetAddress));
                it != scopeOptionsByScope_.end()) {
                found = FindOption(*classes_[it->second].cls, optionId);
            }
        }
    }
    if (found == nullptr) {
        return win::ERROR_DHCP_OPTION_NOT_PRESENT;
    }
    *value = StringOptionValue(optionId, OptionText(*found));
    return win::ERROR_SUCCESS;
}

// A marked class must agree in type, policy and scope, and its test is not considered. Any other
// class matches by name or by the architecture its test selects. An empty prefix must not match,
// since classes with an unrecognised test have an empty one as well.
bool KeaConfigView::policyMatches(const ClassEntry& entry, const std::string& policy,
                                  const std::string& scope, const std::string& prefix) const {
    if (entry.owned) {
        return entry.type == kTypePolicy && entry.policy == policy && entry.scope == scope;
    }
    return entry.name == policy || (!prefix.empty() && entry.archPrefix == prefix);
}

DWORD KeaConfigView::GetPolicyOptionValue(DWORD optionId, const std::wstring& policyName,
                                          const OptionScopeInfo& scope, OptionValue* value) const {
    const std::string policy = win::Narrow(policyName);
    const std::string where = scopeText(scope);
    // The prefix lets a policy be found in a class that bears another name but selects the same
    // clients. The configuration's own vendor classes come before the well-known names, so
    // "PXEClient (UEFI x64)" gives "PXEClient:Arch:00007" only when no such class defines it.
    std::string prefix;
    if (auto it = prefixByVendorClass_.find(policy); it != prefixByVendorClass_.end()) {
        prefix = it->second;
    } else {
        prefix = ArchPrefixOfName(policy).value_or("");
    }

    // The candidate classes in the order the server evaluates them.
    std::vector<const ClassEntry*> candidates;
    if (scope.scopeType == OptionScopeType::Subnet) {
        const json* s = subnet(scope.subnetAddress);
        if (s == nullptr) {
            return win::ERROR_DHCP_SUBNET_NOT_PRESENT;
        }
        for (const std::string& name : RequiredClasses(*s)) {
            // A required name without a class in the configuration is skipped and does not fail
            // the query.
            const auto it = classByName_.find(name);
            if (it == classByName_.end()) {
                continue;
            }
            const ClassEntry& entry = classes_[it->second];
            if (entry.onlyIfRequired && policyMatches(entry, policy, where, prefix)) {
                candidates.push_back(&entry);
            }
        }
        // The program's policy for the scope counts even where no subnet lists it (yet).
        if (candidates.empty()) {
            if (auto it = classByName_.find(PolicyClassName(policy, where)); it != classByName_.end()) {
                const ClassEntry& entry = classes_[it->second];
                if (entry.owned && policyMatches(entry, policy, where, prefix)) {
                    candidates.push_back(&entry);
                }
            }
        }
    } else {
        // No subnet list gives an order here, so candidates keep the order of the configuration.
        // Marked classes count even when evaluated only on request; others count only if they are
        // evaluated unconditionally.
        for (const ClassEntry& entry : classes_) {
            if (entry.owned ? policyMatches(entry, policy, where, prefix)
                            : !entry.onlyIfRequired && policyMatches(entry, policy, where, prefix)) {
                candidates.push_back(&entry);
            }
        }
    }
    // Separates a policy that does not exist from one that exists without this option, which gets
    // the other code at the end.
    if (candidates.empty()) {
        return win::ERROR_DHCP_POLICY_NOT_FOUND;
    }
    // A candidate without the option does not end the search: if the first sets only 66 and the
    // second sets 67, a query for 67 returns the second's value.
    for (const ClassEntry* entry : candidates) {
        if (const json* found = FindOption(*entry->cls, optionId)) {
            *value = StringOptionValue(optionId, OptionText(*found));
            return win::ERROR_SUCCESS;
        }
    }
    return win::ERROR_DHCP_OPTION_NOT_PRESENT;
}

} // namespace dhcpsapi::kea
