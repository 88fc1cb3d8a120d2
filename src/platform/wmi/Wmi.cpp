/*
 * Answers a small set of COM and WMI calls from the machine description. CreateWbemLocator takes
 * the current description, and its shared pointer is then handed on from locator to services,
 * enumerator and result object, so one chain of calls reads one description throughout. COM must
 * be initialised first; then come locator, connection, query, fetch and property read, each
 * needing the object from the step before. The set-up, connection and query steps first ask
 * failsAt whether the description makes that step fail.
 */
#include "platform/wmi/Wmi.h"

#include <cwctype>

namespace wmi {

namespace {

constexpr std::wstring_view kNamespace = L"root\\SecurityCenter2";
constexpr std::wstring_view kAntivirusQuery = L"SELECT * FROM AntiVirusProduct";
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu); // E_UNEXPECTED

// The result points into the description, so it is usable only while a shared_ptr keeps that
// description alive. Null covers both a missing description and one without a Security Center.
const machine::SecurityCenter* securityCenterOf(const std::shared_ptr<const machine::MachineDescription>& m) {
    return m && m->securityCenter ? &*m->securityCenter : nullptr;
}

// A failing step always answers with a failure code: the calls that hand out an object would
// otherwise report success with none. A description holding a success code there is refused
// when read; one built in code gets E_UNEXPECTED instead.
bool failsAt(const std::shared_ptr<const machine::MachineDescription>& m, const char* step, HRESULT* hr) {
    const machine::SecurityCenter* s = securityCenterOf(m);
    // Steps are matched by their text, so the names passed by the callers must equal those in the
    // description. `*hr` is written only on a match.
    if (s != nullptr && s->failure && s->failure->step == step) {
        *hr = s->failure->hresult < 0 ? s->failure->hresult : kUnexpected;
        return true;
    }
    return false;
}

// WMI compares names and keywords without regard to letter case; blanks between words may
// be any run of blanks.
std::wstring normalised(std::wstring_view text) {
    std::wstring out;
    // A run of blanks is only remembered here and written as one space before the next visible
    // character. Leading and trailing blanks therefore vanish: "  SELECT \t*  " becomes "select
    // *". Only space and tab count as blanks.
    bool blank = false;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out.push_back(L' ');
            blank = false;
        }
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    }
    return out;
}

} // namespace

HRESULT InitializeCom(DWORD coInit) {
    HRESULT hr = com::S_OK;
    if (failsAt(machine::CurrentMachine(), "initialize", &hr)) {
        return hr;
    }
    return com::CoInitializeEx(nullptr, coInit);
}

HRESULT InitializeSecurity(DWORD authnLevel, DWORD impLevel, DWORD capabilities) {
    HRESULT hr = com::S_OK;
    if (failsAt(machine::CurrentMachine(), "security", &hr)) {
        return hr;
    }
    return com::CoInitializeSecurity(authnLevel, impLevel, capabilities);
}

HRESULT IWbemClassObject::Get(std::wstring_view name, std::optional<std::wstring>* value) const {
    if (value == nullptr) {
        return com::E_POINTER;
    }
    // The name is matched in any letter case, so "DisplayName" and "displayname" read the same
    // property. For an unknown name `*value` keeps what it held.
    const std::wstring n = normalised(name);
    if (n == L"displayname") {
        *value = entry_->displayName;
    } else if (n == L"instanceguid") {
        *value = entry_->instanceGuid;
    } else {
        return WBEM_E_NOT_FOUND;
    }
    return com::S_OK;
}

HRESULT IEnumWbemClassObject::Next(std::int32_t, std::unique_ptr<IWbemClassObject>* object,
                                   std::uint32_t* returned) {
    if (object == nullptr || returned == nullptr) {
        return com::E_POINTER;
    }
    *returned = 0;
    // ConnectServer hands out services only for a description with a Security Center, and
    // ExecQuery passes that same description on, so the pointer is not null for an enumerator
    // obtained that way.
    const machine::SecurityCenter* s = securityCenterOf(owner_);
    if (next_ >= s->products.size()) {
        return WBEM_S_FALSE;
    }
    // The position moves on before the fetch error is looked at, so a failing entry is reported
    // once and then passed over. With products A, B (failing) and C, the calls give A, B's error,
    // C and then WBEM_S_FALSE.
    const machine::AntivirusEntry& entry = s->products[next_++];
    if (entry.fetchError) {
        return *entry.fetchError < 0 ? *entry.fetchError : kUnexpected;
    }
    auto o = std::make_unique<IWbemClassObject>();
    o->owner_ = owner_;
    // The entry lies inside the description, which the object's own `owner_` keeps alive even
    // after the enumerator is gone.
    o->entry_ = &entry;
    *object = std::move(o);
    *returned = 1;
    return com::S_OK;
}

HRESULT IWbemServices::ExecQuery(std::wstring_view language, std::wstring_view query, std::int32_t,
                                 std::unique_ptr<IEnumWbemClassObject>* enumerator) const {
    if (enumerator == nullptr) {
        return com::E_POINTER;
    }
    HRESULT hr = com::S_OK;
    if (failsAt(owner_, "query", &hr)) {
        return hr;
    }
    if (normalised(language) != L"wql") {
        return WBEM_E_INVALID_QUERY_TYPE;
    }
    const std::wstring q = normalised(query);
    const std::wstring prefix = L"select * from ";
    // Only a match at position 0 counts. "SELECT displayName FROM AntiVirusProduct" fails here,
    // and so does a bare "SELECT * FROM", whose trailing blank was stripped.
    if (q.rfind(prefix, 0) != 0) {
        return WBEM_E_INVALID_QUERY;
    }
    // The whole text must match, so another class name or an added WHERE clause ends in
    // WBEM_E_INVALID_CLASS.
    if (q != normalised(kAntivirusQuery)) {
        return WBEM_E_INVALID_CLASS; // the namespace holds only the antivirus products here
    }
    auto e = std::make_unique<IEnumWbemClassObject>();
    e->owner_ = owner_;
    *enumerator = std::move(e);
    return com::S_OK;
}

HRESULT IWbemLocator::ConnectServer(std::wstring_view networkResource,
                                    std::unique_ptr<IWbemServices>* services) const {
    if (services == nullptr) {
        return com::E_POINTER;
    }
    HRESULT hr = com::S_OK;
    if (failsAt(owner_, "connect", &hr)) {
        return hr;
    }
    // Letter case is ignored but the path must otherwise be the same: "ROOT\securitycenter2"
    // connects, while a form with forward slashes does not.
    if (securityCenterOf(owner_) == nullptr || normalised(networkResource) != normalised(kNamespace)) {
        return WBEM_E_INVALID_NAMESPACE;
    }
    auto s = std::make_unique<IWbemServices>();
    s->owner_ = owner_;
    *services = std::move(s);
    return com::S_OK;
}

HRESULT CreateWbemLocator(std::unique_ptr<IWbemLocator>* locator) {
    if (locator == nullptr) {
        return com::E_POINTER;
    }
    // Checked before the description, so a thread without COM gets CO_E_NOTINITIALIZED even when
    // the "locator" step is set to fail.
    if (com::InitializeCount() == 0) {
        return com::CO_E_NOTINITIALIZED;
    }
    auto machine = machine::CurrentMachine();
    HRESULT hr = com::S_OK;
    if (failsAt(machine, "locator", &hr)) {
        return hr;
    }
    auto l = std::make_unique<IWbemLocator>();
    l->owner_ = std::move(machine);
    *locator = std::move(l);
    return com::S_OK;
}

HRESULT CoSetProxyBlanket(IWbemServices& proxy, DWORD, DWORD, DWORD, DWORD, DWORD) {
    HRESULT hr = com::S_OK;
    if (failsAt(proxy.owner_, "blanket", &hr)) {
        return hr;
    }
    proxy.blanketSet_ = true;
    return com::S_OK;
}

} // namespace wmi
