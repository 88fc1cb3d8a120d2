/*
 * Applies class, policy and option writes to a Kea configuration held as JSON. Each write does its
 * checks first and returns through `fail` before it alters anything, so a refused write leaves the
 * configuration as it was. Writes that stand set `changed_` when the JSON really differs and
 * record in `touches_` what they depend on, even when the value was already there. They create
 * classes but never list them in a subnet; ArrangeRequiredClasses must run after the writes to do
 * that, or policies and scope options reach no client. Classes made here are recognised later by a
 * mark in their user-context, not by their name.
 */
#include "platform/dhcpsapi/kea/KeaConfigEdit.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/win/TextConvert.h"

namespace dhcpsapi::kea {

namespace {

// Writes two uppercase digits for each byte, high half first, without separators: bytes 10 and 255
// become "0AFF".
std::string hexText(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

json mark(std::string_view type) {
    json m = json::object();
    m["type"] = type;
    return m;
}

// Wraps the mark under its own key, so that the user-context can hold other data beside it.
json markedContext(json m) {
    json context = json::object();
    context[std::string(kMarkKey)] = std::move(m);
    return context;
}

// Sets `optionId` in the option-data of `holder`; true when something changed. Leaves
// `holder` untouched when nothing changes.
bool setOption(json& holder, DWORD optionId, const OptionDataText& value) {
    bool changed = false;
    json* existing = nullptr;
    if (auto options = holder.find("option-data"); options != holder.end() && options->is_array()) {
        for (auto it = options->begin(); it != options->end();) {
            if (auto code = OptionCode(*it); code && *code == optionId) {
                // The pointer stays valid while later duplicates are erased, because erasing from
                // an array only moves the elements behind the erased one. For options other than
                // 66 and 67, duplicates are kept and just the first is edited.
                if (existing == nullptr) {
                    existing = &*it;
                } else if (optionId == kOptionBootFile || optionId == kOptionTftpServer) {
                    // A second value of the same option in one place is never sent; drop it.
                    it = options->erase(it);
                    changed = true;
                    continue;
                }
            }
            ++it;
        }
    }
    if (existing != nullptr) {
        const auto csv = existing->find("csv-format");
        // An entry without "csv-format" counts as text, which is Kea's default.
        const bool wasCsv = csv == existing->end() || !csv->is_boolean() || csv->get<bool>();
        const auto data = existing->find("data");
        if (wasCsv == value.csvFormat && data != existing->end() && *data == value.text) {
            return changed;
        }
        (*existing)["data"] = value.text;
        // The flag is written only when the new or the old value is hexadecimal. Replacing text by
        // text leaves an entry without the flag as it was, which keeps the configuration free of
        // needless differences.
        if (!value.csvFormat || !wasCsv) {
            (*existing)["csv-format"] = value.csvFormat;
        }
        return true;
    }
    json entry = json::object();
    entry["code"] = optionId;
    if (optionId == kOptionBootFile) {
        entry["name"] = kBootFileName;
    } else if (optionId == kOptionTftpServer) {
        entry["name"] = kTftpServerName;
    }
    entry["space"] = "dhcp4";
    entry["data"] = value.text;
    if (!value.csvFormat) {
        entry["csv-format"] = false;
    }
    // Indexing creates a null member when the holder has no option list, and the check below turns
    // that into an array before the entry is added.
    json& options = holder["option-data"];
    if (!options.is_array()) {
        options = json::array();
    }
    options.push_back(std::move(entry));
    return true;
}

// Sets or removes a fixed field; true when it changed. A field holding the server's default
// counts as absent and is left as it is when the field is to be absent.
bool setField(json& holder, std::string_view key, const std::optional<std::string>& value) {
    // No value and an empty value are treated alike: both mean that the field is to be absent.
    const std::string wanted = value.value_or(std::string());
    if (FixedField(holder, key) == wanted) {
        return false;
    }
    if (wanted.empty()) {
        holder.erase(std::string(key));
    } else {
        holder[std::string(key)] = wanted;
    }
    return true;
}

// Makes the field that goes with option 66 (next-server) or 67 (file) follow the option's value
// in `holder`, where the option is set; true when the field changed. An option 66 that is no
// address (a name) leaves no next-server that would send clients elsewhere.
bool alignField(json& holder, unsigned optionId) {
    const json* entry = FindOption(holder, optionId);
    // Without the option the field is left alone, so a next-server or file set on its own
    // survives.
    if (entry == nullptr) {
        return false;
    }
    const std::string value = OptionText(*entry);
    if (optionId == kOptionTftpServer) {
        return setField(holder, kNextServerField, NextServerFor(value));
    }
    if (optionId == kOptionBootFile) {
        return setField(holder, kFileField, FileFieldFor(value));
    }
    return false;
}

} // namespace

// Callers must look at `error` before using `text`, because the text may already be filled in when
// a check fails.
OptionDataText TextOfOptionData(const OptionData& data) {
    OptionDataText out;
    if (data.elements.size() != 1) {
        out.error = "exactly one option value is expected";
        return out;
    }
    const OptionDataElement& e = data.elements.front();
    switch (e.type) {
    case OptionDataType::String:
        out.text = win::Narrow(e.text);
        break;
    case OptionDataType::IpAddress:
        out.text = AddressText(e.number);
        break;
    case OptionDataType::Byte:
    case OptionDataType::Word:
    case OptionDataType::DWord:
        out.text = std::to_string(e.number);
        break;
    // Binary data returns early because its limit applies to the bytes and not to the hexadecimal
    // text: 255 bytes are allowed although they give 510 digits.
    case OptionDataType::Binary:
        out.text = hexText(e.binary);
        out.csvFormat = false;
        if (e.binary.empty()) {
            out.error = "an option value may not be empty";
        } else if (e.binary.size() > kMaxOptionBytes) {
            out.error = "an option value may not exceed 255 bytes";
        }
        return out;
    default:
        out.error = "unsupported option value type";
        return out;
    }
    if (out.text.empty()) {
        out.error = "an option value may not be empty";
    } else if (out.text.size() > kMaxOptionBytes) {
        out.error = "an option value may not exceed 255 bytes (a DHCP option cannot carry more)";
    } else if (out.text.find('\0') != std::string::npos) {
        out.error = "an option value may not contain a zero character";
    }
    return out;
}

// Indexing `scopes` adds an address even when its set of codes is empty, so a scope touched
// without a particular option is not lost in the merge.
void KeaTouches::Merge(const KeaTouches& other) {
    classes.insert(other.classes.begin(), other.classes.end());
    for (const auto& [address, codes] : other.scopes) {
        scopes[address].insert(codes.begin(), codes.end());
    }
    serverOptions.insert(other.serverOptions.begin(), other.serverOptions.end());
}

KeaConfigEdit::KeaConfigEdit(json& dhcp4, KeaDialect dialect) : dhcp4_(dhcp4), dialect_(dialect) {}

// Keeps the reason and hands the code back, so that a write can refuse in a single return
// statement.
DWORD KeaConfigEdit::fail(DWORD code, std::string why) {
    error_ = std::move(why);
    return code;
}

// Creates the list when it is missing or not an array. Adding a class to it may move the others in
// memory, so pointers and references to classes must not be used after that.
json& KeaConfigEdit::classes() {
    json& list = dhcp4_["client-classes"];
    if (!list.is_array()) {
        list = json::array();
    }
    return list;
}

// Looks at every class, marked or not, because names must be unique across the whole
// configuration. Unlike classes(), it never creates the list.
json* KeaConfigEdit::findClass(const std::string& name) {
    auto it = dhcp4_.find("client-classes");
    if (it == dhcp4_.end() || !it->is_array()) {
        return nullptr;
    }
    for (json& cls : *it) {
        if (cls.is_object() && cls.contains("name") && cls["name"] == name) {
            return &cls;
        }
    }
    return nullptr;
}

// A subnet whose text gives no network address never equals `address` and is passed over.
json* KeaConfigEdit::findSubnet(DhcpIpAddress address) {
    for (json* subnet : AllSubnets(dhcp4_)) {
        const auto text = subnet->find("subnet");
        if (text != subnet->end() && text->is_string() &&
            SubnetNetwork(text->get_ref<const std::string&>()) == address) {
            return subnet;
        }
    }
    return nullptr;
}

// Finds a class by its mark, so a class written by someone else under the same name is not taken
// for one of ours. `policy` is compared for policy classes only; callers looking for the other
// types may pass it empty.
json* KeaConfigEdit::ownedClass(std::string_view type, const std::string& scope, const std::string& policy) {
    auto it = dhcp4_.find("client-classes");
    if (it == dhcp4_.end() || !it->is_array()) {
        return nullptr;
    }
    for (json& cls : *it) {
        const json* m = MarkOf(cls);
        if (m != nullptr && MarkText(m, "type") == type && MarkText(m, "scope") == scope &&
            (type != kTypePolicy || MarkText(m, "policy") == policy)) {
            return &cls;
        }
    }
    return nullptr;
}

// Returns the class that holds a scope's own boot settings and creates it on first use. The
// reference is good only until another class is added.
json& KeaConfigEdit::scopeOptionsClass(const std::string& scope) {
    if (json* existing = ownedClass(kTypeScopeOptions, scope, {})) {
        return *existing;
    }
    json m = mark(kTypeScopeOptions);
    m["scope"] = scope;
    json cls = json::object();
    cls["name"] = ScopeOptionsClassName(scope);
    cls[std::string(dialect_.onlyIfRequired)] = true;
    // Every packet is a member of ALL, so the class applies to any client of a subnet that
    // requires it. The only-if-required flag keeps it from applying elsewhere.
    cls["test"] = "member('ALL')";
    cls["option-data"] = json::array();
    cls["user-context"] = markedContext(std::move(m));
    json& list = classes();
    list.push_back(std::move(cls));
    changed_ = true;
    return list.back();
}

// Options set on a subnet win over those of classes, so 66 or 67 left there would hide the values
// of the scope's policies. They are moved with the matching header fields into the scope's options
// class, where the order of required classes decides.
void KeaConfigEdit::moveSubnetBootOptions(json& subnet, const std::string& scope) {
    std::vector<json> moved;
    if (auto options = subnet.find("option-data"); options != subnet.end() && options->is_array()) {
        for (auto it = options->begin(); it != options->end();) {
            if (auto code = OptionCode(*it);
                code && (*code == kOptionBootFile || *code == kOptionTftpServer)) {
                moved.push_back(std::move(*it));
                it = options->erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<std::pair<std::string_view, std::string>> fields;
    for (std::string_view key : {kNextServerField, kFileField}) {
        if (std::string value = FixedField(subnet, key); !value.empty()) {
            fields.emplace_back(key, std::move(value));
            subnet.erase(std::string(key));
        }
    }
    // Returning here avoids creating an empty options class for a scope that had nothing to move.
    if (moved.empty() && fields.empty()) {
        return;
    }
    changed_ = true;
    json& holder = scopeOptionsClass(scope);
    // A class's field went to clients before the subnet's: the subnet's only fills a gap.
    for (auto& [key, value] : fields) {
        if (FixedField(holder, key).empty()) {
            holder[std::string(key)] = std::move(value);
        }
    }
    // The subnet's own option was the one clients received: it replaces the class's.
    json& target = holder["option-data"];
    for (json& entry : moved) {
        // Reading the code without a check is sound because only entries with a known code were
        // collected above.
        const unsigned code = *OptionCode(entry);
        target.erase(std::remove_if(target.begin(), target.end(),
                                    [&](const json& e) { return OptionCode(e) == code; }),
                     target.end());
        target.push_back(std::move(entry));
    }
}

// Covers all policy and options classes of the scope, disabled ones included, and not just the one
// being written. Clients take header fields from the first class that sets them, so a class whose
// field disagrees with its option could send them to another server or file.
void KeaConfigEdit::alignScopeFields(const std::string& scope) {
    auto list = dhcp4_.find("client-classes");
    if (list == dhcp4_.end() || !list->is_array()) {
        return;
    }
    for (json& cls : *list) {
        const json* m = MarkOf(cls);
        if (m == nullptr || MarkText(m, "scope") != scope) {
            continue;
        }
        const std::string type = MarkText(m, "type");
        if (type != kTypePolicy && type != kTypeScopeOptions) {
            continue;
        }
        // Both calls are made before the results are combined; joined directly with ||, a changed
        // next-server would skip the file field.
        const bool tftp = alignField(cls, kOptionTftpServer);
        const bool file = alignField(cls, kOptionBootFile);
        if (tftp || file) {
            changed_ = true;
            if (const auto n = cls.find("name"); n != cls.end() && n->is_string()) {
                // A class altered here belongs to the write's touches even though the caller did
                // not name it.
                touches_.classes.insert(n->get<std::string>());
            }
        }
    }
}

DWORD KeaConfigEdit::CreateClass(const ClassInfo& info) {
    const std::string name = win::Narrow(info.className);
    if (findClass(name) != nullptr) {
        return fail(win::ERROR_DHCP_CLASS_ALREADY_EXISTS, "a class named " + name + " exists");
    }
    // `classDataLength` must not exceed the size of `classData`, since the copy runs that far
    // without checking.
    const std::vector<std::uint8_t> data(info.classData.begin(),
                                         info.classData.begin() + info.classDataLength);
    json m = mark(kTypeVendorClass);
    m["comment"] = win::Narrow(info.classComment);
    const std::string literal = TestLiteral(data);
    // A quoted literal means the data can be kept as readable text; other data is stored as
    // hexadecimal, since JSON strings cannot carry arbitrary bytes. Testing for empty data first
    // sends it to the hexadecimal branch.
    if (!data.empty() && literal.front() == '\'') {
        m["data"] = std::string(data.begin(), data.end());
    } else {
        m["data-hex"] = hexText(data);
    }
    m["vendor"] = info.isVendor != 0;
    m["flags"] = info.flags;
    json cls = json::object();
    cls["name"] = name;
    if (!data.empty()) {
        // Vendor classes match the vendor class identifier (60), user classes option 77.
        const unsigned option = info.isVendor != 0 ? 60 : 77;
        // This compares a prefix: vendor data "PXEClient" gives substring(option[60].hex,0,9) ==
        // 'PXEClient', which also matches a longer identifier such as "PXEClient:Arch:00007".
        // Empty data leaves the class without a test.
        cls["test"] = "substring(option[" + std::to_string(option) + "].hex,0," +
                      std::to_string(data.size()) + ") == " + literal;
    }
    cls["user-context"] = markedContext(std::move(m));
    classes().push_back(std::move(cls));
    changed_ = true;
    touches_.classes.insert(name);
    return win::ERROR_SUCCESS;
}

DWORD KeaConfigEdit::CreatePolicy(const Policy& policy) {
    const std::string name = win::Narrow(policy.policyName);
    std::string scope(kServerScope);
    json* subnet = nullptr;
    if (policy.isGlobalPolicy == 0) {
        subnet = findSubnet(policy.subnet);
        if (subnet == nullptr) {
            return fail(win::ERROR_DHCP_SUBNET_NOT_PRESENT, "no subnet " + AddressText(policy.subnet));
        }
        scope = AddressText(policy.subnet);
    }
    const std::string className = PolicyClassName(name, scope);
    // The mark finds an existing policy whatever its class is called, while the name check catches
    // an unrelated class that already uses the name this policy would get.
    if (ownedClass(kTypePolicy, scope, name) != nullptr || findClass(className) != nullptr) {
        return fail(win::ERROR_DHCP_POLICY_EXISTS, "the policy " + name + " exists for " + scope);
    }
    if (!policy.ranges.empty()) {
        return fail(win::ERROR_NOT_SUPPORTED, "policies limited to address ranges are not supported");
    }
    PolicyTest test = TestOfPolicy(policy);
    if (!test.error.empty()) {
        // The code returned depends on the wording of the message: text containing "not supported"
        // gives ERROR_NOT_SUPPORTED, anything else ERROR_INVALID_PARAMETER. Rewording those
        // messages in TestOfPolicy can therefore change what callers see.
        return fail(test.error.find("not supported") != std::string::npos ? win::ERROR_NOT_SUPPORTED
                                                                          : win::ERROR_INVALID_PARAMETER,
                    test.error);
    }
    json m = mark(kTypePolicy);
    m["policy"] = name;
    m["scope"] = scope;
    m["description"] = win::Narrow(policy.description);
    m["processing-order"] = policy.processingOrder;
    m["enabled"] = policy.enabled != 0;
    json cls = json::object();
    cls["name"] = className;
    cls[std::string(dialect_.onlyIfRequired)] = true;
    cls["test"] = test.test;
    // A policy starts without options; SetOptionValue fills them in later, finding this class
    // through its policy name and scope.
    cls["option-data"] = json::array();
    cls["user-context"] = markedContext(std::move(m));
    classes().push_back(std::move(cls));
    changed_ = true;
    touches_.classes.insert(className);
    if (subnet != nullptr) {
        moveSubnetBootOptions(*subnet, scope);
        // The bare index is deliberate: it records the scope as touched without naming an option.
        // The options class is recorded too, whether or not the move had to create it.
        touches_.scopes[policy.subnet];
        touches_.classes.insert(ScopeOptionsClassName(scope));
    }
    alignScopeFields(scope);
    return win::ERROR_SUCCESS;
}

// The value goes to one of four places: the policy's class when a policy is named, the
// configuration itself at server level, the scope's options class for 66 and 67, and the subnet
// for other options. A scope type other than Subnet is handled as server level.
DWORD KeaConfigEdit::SetOptionValue(DWORD optionId, const std::wstring& policyName,
                                    const OptionScopeInfo& scope, const OptionData& data) {
    OptionDataText value = TextOfOptionData(data);
    if (!value.error.empty()) {
        return fail(win::ERROR_INVALID_PARAMETER, value.error);
    }
    json* subnet = nullptr;
    std::string where(kServerScope);
    if (scope.scopeType == OptionScopeType::Subnet) {
        subnet = findSubnet(scope.subnetAddress);
        if (subnet == nullptr) {
            return fail(win::ERROR_DHCP_SUBNET_NOT_PRESENT, "no subnet " + AddressText(scope.subnetAddress));
        }
        where = AddressText(scope.subnetAddress);
    }
    const bool bootOption = optionId == kOptionBootFile || optionId == kOptionTftpServer;
    if (!policyName.empty()) {
        const std::string name = win::Narrow(policyName);
        json* cls = ownedClass(kTypePolicy, where, name);
        if (cls == nullptr) {
            return fail(win::ERROR_DHCP_POLICY_NOT_FOUND, "no policy " + name + " for " + where);
        }
        // The call stands before || so that it runs even when `changed_` is already true.
        changed_ = setOption(*cls, optionId, value) || changed_;
        // The name must be read before the subnet's options are moved, because that step may add a
        // class and leave `cls` pointing at freed memory.
        if (const auto n = cls->find("name"); n != cls->end() && n->is_string()) {
            touches_.classes.insert(n->get<std::string>());
        }
        if (subnet != nullptr) {
            moveSubnetBootOptions(*subnet, where);
            touches_.scopes[scope.subnetAddress].insert(optionId);
            touches_.classes.insert(ScopeOptionsClassName(where));
        }
        alignScopeFields(where);
        return win::ERROR_SUCCESS;
    }
    if (subnet == nullptr) {
        changed_ = setOption(dhcp4_, optionId, value) || changed_;
        // This only has an effect for options 66 and 67; for others alignField returns false.
        changed_ = alignField(dhcp4_, optionId) || changed_;
        touches_.serverOptions.insert(optionId);
        return win::ERROR_SUCCESS;
    }
    if (bootOption) {
        // The old values must be moved first. Done after setting the new one, the move would
        // replace it with the subnet's old value.
        moveSubnetBootOptions(*subnet, where);
        changed_ = setOption(scopeOptionsClass(where), optionId, value) || changed_;
        touches_.classes.insert(ScopeOptionsClassName(where));
        alignScopeFields(where);
    } else {
        changed_ = setOption(*subnet, optionId, value) || changed_;
    }
    touches_.scopes[scope.subnetAddress].insert(optionId);
    return win::ERROR_SUCCESS;
}

// Rebuilds each subnet's list as its own policies by processing order, then names not owned here
// in their present order, then the scope's options class, then the server-level policies. The
// first class carrying a value wins, so policies beat the scope's defaults and those beat the
// server's policies. Running it again changes nothing.
void KeaConfigEdit::ArrangeRequiredClasses() {
    struct Ordered {
        std::uint64_t order;
        std::size_t position;
        std::string name;
    };
    std::set<std::string> owned;
    std::map<std::string, std::vector<Ordered>> scopePolicies;
    std::vector<Ordered> serverPolicies;
    std::map<std::string, std::string> scopeOptions;
    if (auto list = dhcp4_.find("client-classes"); list != dhcp4_.end() && list->is_array()) {
        std::size_t position = 0;
        for (const json& cls : *list) {
            const json* m = MarkOf(cls);
            if (m == nullptr || !cls.contains("name") || !cls["name"].is_string()) {
                continue;
            }
            const std::string name = cls["name"].get<std::string>();
            // The name is recorded before the enabled check, so a disabled policy counts as owned
            // and drops out of the subnets' lists.
            owned.insert(name);
            const std::string type = MarkText(m, "type");
            const std::string scope = MarkText(m, "scope");
            if (type == kTypePolicy) {
                const auto enabled = m->find("enabled");
                if (enabled != m->end() && enabled->is_boolean() && !enabled->get<bool>()) {
                    continue;
                }
                const auto order = m->find("processing-order");
                // The position breaks ties between equal orders: orders 2, 1, 1 at positions 0, 1,
                // 2 are listed as positions 1, 2, 0.
                Ordered entry{order != m->end() && order->is_number_unsigned() ? order->get<std::uint64_t>()
                                                                               : 0,
                              position++, name};
                if (scope == kServerScope) {
                    serverPolicies.push_back(entry);
                } else {
                    scopePolicies[scope].push_back(entry);
                }
            } else if (type == kTypeScopeOptions) {
                const auto options = cls.find("option-data");
                // An options class that carries neither options nor header fields is not required
                // anywhere, and being owned, its name is removed where it was listed.
                if ((options != cls.end() && options->is_array() && !options->empty()) ||
                    !FixedField(cls, kNextServerField).empty() || !FixedField(cls, kFileField).empty()) {
                    scopeOptions.emplace(scope, name);
                }
            }
        }
    }
    // With no marked class there is nothing to arrange, and lists written by others are not
    // touched.
    if (owned.empty()) {
        return;
    }
    const auto byOrder = [](const Ordered& a, const Ordered& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    };
    std::stable_sort(serverPolicies.begin(), serverPolicies.end(), byOrder);
    for (auto& [scope, list] : scopePolicies) {
        std::stable_sort(list.begin(), list.end(), byOrder);
    }

    for (json* subnet : AllSubnets(dhcp4_)) {
        const auto text = subnet->find("subnet");
        if (text == subnet->end() || !text->is_string()) {
            continue;
        }
        const auto network = SubnetNetwork(text->get_ref<const std::string&>());
        if (!network) {
            continue;
        }
        const std::string scope = AddressText(*network);
        // The list under whichever key the subnet uses; the server's key otherwise.
        std::string key(dialect_.requireClasses);
        // When a subnet has both keys, the new one is used because it is tried last.
        for (std::string_view k : {kRequireClassesOld, kRequireClassesNew}) {
            if (subnet->contains(k)) {
                key = k;
            }
        }
        const json current = subnet->contains(key) ? (*subnet)[key] : json::array();
        json desired = json::array();
        if (auto it = scopePolicies.find(scope); it != scopePolicies.end()) {
            for (const Ordered& p : it->second) {
                desired.push_back(p.name);
            }
        }
        if (current.is_array()) {
            for (const json& name : current) {
                // Names of classes not owned here are kept. With policies P1 and P2 in that order
                // and options class O, a list of "x", "P2", "P1" becomes "P1", "P2", "x", "O",
                // followed by the server policies.
                if (!name.is_string() || owned.count(name.get<std::string>()) == 0) {
                    desired.push_back(name);
                }
            }
        }
        if (auto it = scopeOptions.find(scope); it != scopeOptions.end()) {
            desired.push_back(it->second);
        }
        for (const Ordered& p : serverPolicies) {
            desired.push_back(p.name);
        }
        // An identical list is left alone, so `changed_` stays false when there is nothing new to
        // send. A subnet without a list that needs none also stops here and gains no key.
        if (desired == current) {
            continue;
        }
        changed_ = true;
        // A list that has become empty is removed with its key instead of being left as an empty
        // array.
        if (desired.empty()) {
            subnet->erase(key);
        } else {
            (*subnet)[key] = std::move(desired);
        }
    }
}

} // namespace dhcpsapi::kea
