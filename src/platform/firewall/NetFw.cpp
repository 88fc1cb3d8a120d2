/*
 * Answers firewall queries from a machine description, through objects shaped like the Windows
 * Firewall COM interfaces. CreateNetFwPolicy2 picks the source, either the current machine's
 * description or a live read of the host, and puts it behind one shared owner. The policy passes
 * that owner to the rule collection, the collection to its enumerator and the enumerator to each
 * Variant, from which QueryRule fills an INetFwRule. Rules are raw pointers into the owner's data,
 * so the owner must travel with them. A description can name a step that fails, and the method for
 * that step then returns the failure.
 */
#include "platform/firewall/NetFw.h"

#include "platform/firewall/LiveFirewall.h"

namespace netfw {

namespace {

using machine::Firewall;
using machine::FirewallRule;
using machine::Property;

// Null covers both no description and a description without a firewall; the pointer is valid only
// while the caller keeps `m` alive.
const Firewall* firewallOf(const std::shared_ptr<const machine::MachineDescription>& m) {
    return m && m->firewall ? &*m->firewall : nullptr;
}

// Writes *hr only when the step matches, so callers return it only on true. Without a firewall in
// the description no step fails.
bool failsAt(const std::shared_ptr<const machine::MachineDescription>& m, const char* step, HRESULT* hr) {
    const Firewall* f = firewallOf(m);
    if (f != nullptr && f->failure && f->failure->step == step) {
        *hr = com::FailureFromCode(f->failure->code);
        return true;
    }
    return false;
}

// The property's error is looked at before its presence, so an unreadable property never falls
// back to `unset`. A failure leaves *value as it was. `rule` is dereferenced unchecked, so the
// getters below need an INetFwRule that QueryRule has filled.
template <typename T, typename Out>
HRESULT readProperty(const FirewallRule* rule, Property<T> FirewallRule::*member, Out* value,
                     const Out& unset) {
    if (value == nullptr) {
        return com::E_POINTER;
    }
    const Property<T>& p = rule->*member;
    if (!p.readable()) {
        return com::FailureFromCode(p.error);
    }
    if (p.present()) {
        *value = static_cast<Out>(p.value);
    } else {
        *value = unset;
    }
    return com::S_OK;
}

// A description that fails at the rule collection or its count stands for a firewall that is on
// in every profile: otherwise those steps would never be reached.
bool failsAfterProfiles(const Firewall* f) {
    return f != nullptr && f->failure && (f->failure->step == "rules" || f->failure->step == "count");
}

} // namespace

HRESULT InitializeCom(DWORD coInit) {
    HRESULT hr = com::S_OK;
    if (failsAt(machine::CurrentMachine(), "initialize", &hr)) {
        return hr;
    }
    return com::CoInitializeEx(nullptr, coInit);
}

// The unset value is an empty optional, which keeps a missing text apart from one that is present
// but has no characters.
HRESULT INetFwRule::get_Name(Bstr* value) const {
    return readProperty(rule_, &FirewallRule::name, value, Bstr());
}
HRESULT INetFwRule::get_Enabled(bool* value) const {
    return readProperty(rule_, &FirewallRule::enabled, value, false);
}
HRESULT INetFwRule::get_Action(std::int32_t* value) const {
    return readProperty(rule_, &FirewallRule::action, value, NET_FW_ACTION_ALLOW);
}
HRESULT INetFwRule::get_ApplicationName(Bstr* value) const {
    return readProperty(rule_, &FirewallRule::applicationName, value, Bstr());
}
HRESULT INetFwRule::get_Protocol(std::int32_t* value) const {
    return readProperty(rule_, &FirewallRule::protocol, value, NET_FW_IP_PROTOCOL_ANY);
}
HRESULT INetFwRule::get_LocalPorts(Bstr* value) const {
    return readProperty(rule_, &FirewallRule::localPorts, value, Bstr());
}
HRESULT INetFwRule::get_RemotePorts(Bstr* value) const {
    return readProperty(rule_, &FirewallRule::remotePorts, value, Bstr());
}
// The default has the domain, private and public bits (1, 2 and 4) set, so a mask test for one of
// these profiles matches a rule that names none.
HRESULT INetFwRule::get_Profiles(std::int32_t* value) const {
    return readProperty(rule_, &FirewallRule::profiles, value, NET_FW_PROFILE2_ALL);
}
HRESULT INetFwRule::get_Direction(std::int32_t* value) const {
    return readProperty(rule_, &FirewallRule::direction, value, NET_FW_RULE_DIR_IN);
}

HRESULT Variant::QueryRule(INetFwRule* rule) const {
    if (rule == nullptr) {
        return com::E_POINTER;
    }
    if (element == nullptr) {
        return com::E_NOINTERFACE; // an empty variant does not convert to a dispatch interface
    }
    // Next hands out such an element like the others and the error shows only here, so one bad
    // rule does not end the enumeration.
    if (element->elementError) {
        return com::FailureFromCode(*element->elementError);
    }
    // The owner is copied along with the pointer, so the rule stays valid after the variant, the
    // enumerator and the policy are gone.
    rule->owner_ = owner;
    rule->rule_ = element;
    return com::S_OK;
}

// The position is kept between calls. With 3 rules and a count of 2, the first call fetches 2 and
// returns S_OK, the second fetches 1 and the third none, both with S_FALSE.
HRESULT IEnumVARIANT::Next(std::uint32_t count, Variant* elements, std::uint32_t* fetched) {
    // The fetched count may be left out only for a single element, where the return value alone
    // tells whether it was filled.
    if (elements == nullptr || (count > 1 && fetched == nullptr)) {
        return com::E_POINTER;
    }
    const Firewall* f = firewallOf(owner_);
    std::uint32_t n = 0;
    while (n < count && f != nullptr && next_ < f->rules.size()) {
        elements[n].owner = owner_;
        elements[n].element = &f->rules[next_];
        ++n;
        ++next_;
    }
    if (fetched != nullptr) {
        *fetched = n;
    }
    return n == count ? com::S_OK : com::S_FALSE;
}

HRESULT INetFwRules::get_Count(std::int32_t* count) const {
    if (count == nullptr) {
        return com::E_POINTER;
    }
    HRESULT hr = com::S_OK;
    if (failsAt(owner_, "count", &hr)) {
        return hr;
    }
    const Firewall* f = firewallOf(owner_);
    *count = f != nullptr ? static_cast<std::int32_t>(f->rules.size()) : 0;
    return com::S_OK;
}

HRESULT INetFwRules::get__NewEnum(std::unique_ptr<IEnumVARIANT>* enumerator) const {
    if (enumerator == nullptr) {
        return com::E_POINTER;
    }
    // Each enumerator starts at the first rule with a position of its own, so several can walk the
    // same collection independently.
    auto e = std::make_unique<IEnumVARIANT>();
    e->owner_ = owner_;
    *enumerator = std::move(e);
    return com::S_OK;
}

HRESULT INetFwPolicy2::get_CurrentProfileTypes(std::int32_t* profileTypes) const {
    if (profileTypes == nullptr) {
        return com::E_POINTER;
    }
    HRESULT hr = com::S_OK;
    if (failsAt(owner_, "profiles", &hr)) {
        return hr;
    }
    // `f` is not null for a policy made by CreateNetFwPolicy2, which hands one out only once its
    // owner has a firewall. For a failing step of "rules" or "count" the result is 1 | 2 | 4 = 7,
    // whatever the description lists.
    const Firewall* f = firewallOf(owner_);
    *profileTypes = failsAfterProfiles(f)
                        ? NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC
                        : f->currentProfiles;
    return com::S_OK;
}

HRESULT INetFwPolicy2::get_FirewallEnabled(std::int32_t profileType, bool* enabled) const {
    if (enabled == nullptr) {
        return com::E_POINTER;
    }
    // Exactly one profile is accepted per call: a combination such as 3 (domain and private) is an
    // invalid argument, so callers must ask bit by bit.
    if (profileType != NET_FW_PROFILE2_DOMAIN && profileType != NET_FW_PROFILE2_PRIVATE &&
        profileType != NET_FW_PROFILE2_PUBLIC) {
        return com::E_INVALIDARG;
    }
    const Firewall* f = firewallOf(owner_);
    if (failsAfterProfiles(f)) {
        *enabled = true;
        return com::S_OK;
    }
    // An error recorded for the profile wins over an enabled value for it; a profile with neither
    // reads as off.
    if (auto e = f->enabledErrors.find(profileType); e != f->enabledErrors.end()) {
        return com::FailureFromCode(e->second);
    }
    const auto on = f->enabled.find(profileType);
    *enabled = on != f->enabled.end() && on->second;
    return com::S_OK;
}

HRESULT INetFwPolicy2::get_Rules(std::unique_ptr<INetFwRules>* rules) const {
    if (rules == nullptr) {
        return com::E_POINTER;
    }
    HRESULT hr = com::S_OK;
    if (failsAt(owner_, "rules", &hr)) {
        return hr;
    }
    auto r = std::make_unique<INetFwRules>();
    r->owner_ = owner_;
    *rules = std::move(r);
    return com::S_OK;
}

HRESULT CreateNetFwPolicy2(std::unique_ptr<INetFwPolicy2>* policy) {
    if (policy == nullptr) {
        return com::E_POINTER;
    }
    // Checked before the description's "policy" step, so a caller that skipped COM initialisation
    // gets this error even where the description would fail the creation anyway.
    if (com::InitializeCount() == 0) {
        return com::CO_E_NOTINITIALIZED;
    }
    auto machine = machine::CurrentMachine();
    HRESULT hr = com::S_OK;
    if (failsAt(machine, "policy", &hr)) {
        return hr;
    }
    if (firewallOf(machine) == nullptr) {
        // The live host: its packet filter, read once for this policy object.
        auto live = ReadLiveFirewall(&hr);
        if (!live) {
            return hr;
        }
        // The live result is wrapped in a description of its own, so the other methods need no
        // separate path for the live host.
        auto host = std::make_shared<machine::MachineDescription>();
        host->firewall = std::move(*live);
        machine = std::move(host);
    }
    auto p = std::make_unique<INetFwPolicy2>();
    p->owner_ = std::move(machine);
    *policy = std::move(p);
    return com::S_OK;
}

} // namespace netfw
