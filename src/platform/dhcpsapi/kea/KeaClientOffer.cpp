/*
 * Answers what a PXE client would get by walking lists of JSON holders in order of precedence and
 * taking the first hit. The constructor indexes subnets, classes and interface addresses once, as
 * raw pointers into the configuration that `dhcp4_` keeps alive. Offer then looks up the subnet,
 * lets classesOf pick the matching classes, builds one holder list for options and another for
 * header fields, and derives the server identifier before the TFTP server that may depend on it.
 * Nothing is written after construction, so Offer can be called in any order.
 */
#include "platform/dhcpsapi/kea/KeaClientOffer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/dhcpsapi/kea/KeaConfigModel.h"

namespace dhcpsapi::kea {

namespace {

using nlohmann::json;

// A class without a text test is never selected here, because there is nothing to recognise the
// client by.
bool selects(const json& cls, unsigned arch, const std::string& vendorClass) {
    const auto test = cls.find("test");
    return test != cls.end() && test->is_string() &&
           TestSelectsClient(test->get_ref<const std::string&>(), arch, vendorClass);
}

// A result proves that "subnet" is present and is text; interfaceAddressIn relies on this before
// it reads the prefix.
std::optional<DhcpIpAddress> networkOf(const json& subnet) {
    const auto text = subnet.find("subnet");
    if (text == subnet.end() || !text->is_string()) {
        return std::nullopt;
    }
    return SubnetNetwork(text->get_ref<const std::string&>());
}

// The first option-data entry of `code` among `holders` (null ones skipped), as text.
std::string firstOption(unsigned code, const std::vector<const json*>& holders) {
    // The first entry found ends the search even when its text is empty, so an empty value in an
    // early holder still hides one further down.
    for (const json* holder : holders) {
        if (holder == nullptr) {
            continue;
        }
        if (const json* entry = FindOption(*holder, code)) {
            return OptionText(*entry);
        }
    }
    return {};
}

// The first non-default fixed field `key` among `holders` (null ones skipped).
std::string firstField(std::string_view key, const std::vector<const json*>& holders) {
    // Unlike in firstOption, a holder with an empty value does not end the search; the next holder
    // gets its turn.
    for (const json* holder : holders) {
        if (holder == nullptr) {
            continue;
        }
        if (std::string value = FixedField(*holder, key); !value.empty()) {
            return value;
        }
    }
    return {};
}

} // namespace

KeaClientOffers::KeaClientOffers(std::shared_ptr<const json> dhcp4) : dhcp4_(std::move(dhcp4)) {
    static const json kEmpty = json::object();
    if (dhcp4_ == nullptr || !dhcp4_->is_object()) {
        // A null or non-object configuration is replaced by a static empty object, so the lookups
        // below need no null checks. The deleter does nothing because a static must not be
        // deleted.
        dhcp4_ = std::shared_ptr<const json>(&kEmpty, [](const json*) {});
    }
    const json& config = *dhcp4_;
    const auto addSubnets = [this](const json& holder, const json* network) {
        const auto list = holder.find("subnet4");
        if (list == holder.end() || !list->is_array()) {
            return;
        }
        for (const json& subnet : *list) {
            if (!subnet.is_object()) {
                continue;
            }
            if (const auto address = networkOf(subnet)) {
                // emplace keeps the first entry for a network address. Top-level subnets are added
                // before those of shared networks, so they win over a duplicate there.
                places_.emplace(*address, Place{&subnet, network});
            }
        }
    };
    addSubnets(config, nullptr);
    if (auto networks = config.find("shared-networks"); networks != config.end() && networks->is_array()) {
        for (const json& network : *networks) {
            if (network.is_object()) {
                addSubnets(network, &network);
            }
        }
    }

    struct Ordered {
        std::uint64_t order;
        const json* cls;
    };
    std::vector<Ordered> policies;
    if (auto list = config.find("client-classes"); list != config.end() && list->is_array()) {
        for (const json& cls : *list) {
            const auto name = cls.is_object() ? cls.find("name") : cls.end();
            if (!cls.is_object() || name == cls.end() || !name->is_string()) {
                continue;
            }
            // Of several classes with the same name, the first is the one a required-class list
            // resolves to.
            classByName_.emplace(name->get<std::string>(), &cls);
            if (!IsOnlyIfRequired(cls)) {
                everyPacket_.push_back(&cls);
            }
            const json* m = MarkOf(cls);
            if (m == nullptr || MarkText(m, "type") != kTypePolicy || MarkText(m, "scope") != kServerScope) {
                continue;
            }
            // A missing or non-boolean flag counts as enabled. A disabled policy only stays out of
            // `serverPolicies_`; it can still be found through `classByName_` when a subnet
            // requires it by name.
            const auto enabled = m->find("enabled");
            if (enabled != m->end() && enabled->is_boolean() && !enabled->get<bool>()) {
                continue;
            }
            const auto order = m->find("processing-order");
            policies.push_back(
                {order != m->end() && order->is_number_unsigned() ? order->get<std::uint64_t>() : 0, &cls});
        }
    }
    // The sort must be stable so that equal orders keep configuration order: orders 2, 1, 1 come
    // out as the second, third and first class. A missing order counts as 0 and goes to the front.
    std::stable_sort(policies.begin(), policies.end(),
                     [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
    for (const Ordered& p : policies) {
        serverPolicies_.push_back(p.cls);
    }

    const auto interfacesConfig = config.find("interfaces-config");
    if (interfacesConfig != config.end() && interfacesConfig->is_object()) {
        const auto interfaces = interfacesConfig->find("interfaces");
        if (interfaces != interfacesConfig->end() && interfaces->is_array()) {
            for (const json& entry : *interfaces) {
                const std::string name = entry.is_string() ? entry.get<std::string>() : std::string();
                const std::size_t at = name.find('/');
                in_addr parsed{};
                if (at != std::string::npos && inet_pton(AF_INET, name.c_str() + at + 1, &parsed) == 1) {
                    interfaceAddresses_.push_back(ntohl(parsed.s_addr));
                }
            }
        }
    }
}

// The result's order decides which class wins in firstOption and firstField. A class reached
// twice, say through both the network and the subnet, keeps its earliest place.
std::vector<const json*> KeaClientOffers::classesOf(const Place& place, unsigned arch) const {
    const std::string vendorClass = PxeVendorClass(arch);
    std::vector<const json*> out;
    const auto add = [&](const json* cls) {
        if (cls != nullptr && std::find(out.begin(), out.end(), cls) == out.end() &&
            selects(*cls, arch, vendorClass)) {
            out.push_back(cls);
        }
    };
    for (const json* cls : everyPacket_) {
        add(cls);
    }
    if (place.subnet == nullptr) {
        // Every subnet requires the server-level policies; a subnet without settings of its
        // own gets what they carry.
        for (const json* cls : serverPolicies_) {
            add(cls);
        }
        return out;
    }
    for (const json* holder : {place.network, place.subnet}) {
        if (holder == nullptr) {
            continue;
        }
        for (const std::string& name : RequiredClasses(*holder)) {
            const auto it = classByName_.find(name);
            // A required name that no class carries becomes null, which `add` ignores.
            add(it != classByName_.end() ? it->second : nullptr);
        }
    }
    return out;
}

std::string KeaClientOffers::interfaceAddressIn(const json& subnet) const {
    const auto text = subnet.find("subnet");
    const auto network = networkOf(subnet);
    if (!network) {
        return {};
    }
    const std::string& prefix = text->get_ref<const std::string&>();
    const std::size_t slash = prefix.find('/');
    const long length =
        slash == std::string::npos ? 32 : std::strtol(prefix.c_str() + slash + 1, nullptr, 10);
    const DhcpIpAddress mask = length <= 0 ? 0 : length >= 32 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (32 - length);
    for (DhcpIpAddress address : interfaceAddresses_) {
        if ((address & mask) == *network) {
            return AddressText(address);
        }
    }
    return {};
}

std::optional<KeaClientOffer> KeaClientOffers::Offer(std::optional<DhcpIpAddress> subnet, unsigned arch,
                                                     const std::string& managementAddress) const {
    // At server level both pointers stay null, and the search helpers skip them, so the same lists
    // serve both cases.
    Place place;
    if (subnet) {
        const auto it = places_.find(*subnet);
        if (it == places_.end()) {
            return std::nullopt;
        }
        place = it->second;
    }
    const std::vector<const json*> classes = classesOf(place, arch);
    // Options: the subnet, its shared network, the classes, the global level.
    std::vector<const json*> options = {place.subnet, place.network};
    options.insert(options.end(), classes.begin(), classes.end());
    options.push_back(dhcp4_.get());
    // Header fields: the classes, the subnet, its shared network, the global level.
    std::vector<const json*> fields(classes.begin(), classes.end());
    fields.insert(fields.end(), {place.subnet, place.network, dhcp4_.get()});

    KeaClientOffer offer;
    offer.tftpServerName = firstOption(kOptionTftpServer, options);
    offer.bootFileName = firstOption(kOptionBootFile, options);
    offer.nextServer = firstField(kNextServerField, fields);
    offer.file = firstField(kFileField, fields);

    if (std::string configured = firstOption(kOptionServerIdentifier, options); !configured.empty()) {
        offer.serverIdentifier = std::move(configured);
        offer.serverIdentifierFrom = "option 54";
    } else if (std::string bound =
                   place.subnet != nullptr ? interfaceAddressIn(*place.subnet) : std::string();
               !bound.empty()) {
        offer.serverIdentifier = std::move(bound);
        offer.serverIdentifierFrom = "interface";
    } else {
        offer.serverIdentifier = managementAddress;
        offer.serverIdentifierFrom = "management address";
    }

    if (!offer.nextServer.empty()) {
        offer.tftpServerAsked = offer.nextServer;
        offer.tftpServerAskedFrom = "next-server";
    } else if (arch != 0) {
        offer.tftpServerAsked = offer.serverIdentifier;
        offer.tftpServerAskedFrom = "server identifier";
    }
    return offer;
}

} // namespace dhcpsapi::kea
