#include "platform/dhcpsapi/kea/KeaClientOffer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/dhcpsapi/kea/KeaConfigModel.h"

namespace dhcpsapi::kea {

namespace {

using nlohmann::json;

const json* findClass(const json& dhcp4, const std::string& name) {
    const auto list = dhcp4.find("client-classes");
    if (list == dhcp4.end() || !list->is_array()) {
        return nullptr;
    }
    for (const json& cls : *list) {
        const auto n = cls.is_object() ? cls.find("name") : cls.end();
        if (cls.is_object() && n != cls.end() && n->is_string() && n->get_ref<const std::string&>() == name) {
            return &cls;
        }
    }
    return nullptr;
}

bool selects(const json& cls, unsigned arch, const std::string& vendorClass) {
    const auto test = cls.find("test");
    return test != cls.end() && test->is_string() &&
           TestSelectsClient(test->get_ref<const std::string&>(), arch, vendorClass);
}

// The subnet and its shared network (null when it has none).
struct Place {
    const json* subnet = nullptr;
    const json* network = nullptr;
};

Place findPlace(const json& dhcp4, DhcpIpAddress address) {
    const auto matches = [address](const json& subnet) {
        const auto text = subnet.find("subnet");
        return text != subnet.end() && text->is_string() &&
               SubnetNetwork(text->get_ref<const std::string&>()) == address;
    };
    if (auto list = dhcp4.find("subnet4"); list != dhcp4.end() && list->is_array()) {
        for (const json& subnet : *list) {
            if (subnet.is_object() && matches(subnet)) {
                return {&subnet, nullptr};
            }
        }
    }
    if (auto networks = dhcp4.find("shared-networks"); networks != dhcp4.end() && networks->is_array()) {
        for (const json& network : *networks) {
            const auto list = network.is_object() ? network.find("subnet4") : network.end();
            if (!network.is_object() || list == network.end() || !list->is_array()) {
                continue;
            }
            for (const json& subnet : *list) {
                if (subnet.is_object() && matches(subnet)) {
                    return {&subnet, &network};
                }
            }
        }
    }
    return {};
}

// The classes a client falls into, in the order the server looks for options and fields.
std::vector<const json*> clientClasses(const json& dhcp4, const Place& place, bool serverLevel,
                                       unsigned arch) {
    const std::string vendorClass = PxeVendorClass(arch);
    std::vector<const json*> out;
    const auto add = [&](const json* cls) {
        if (cls != nullptr && std::find(out.begin(), out.end(), cls) == out.end() &&
            selects(*cls, arch, vendorClass)) {
            out.push_back(cls);
        }
    };
    const auto list = dhcp4.find("client-classes");
    const bool haveList = list != dhcp4.end() && list->is_array();
    if (haveList) {
        for (const json& cls : *list) {
            if (cls.is_object() && !IsOnlyIfRequired(cls)) {
                add(&cls);
            }
        }
    }
    if (serverLevel) {
        // Every subnet requires the server-level policies; a subnet without settings of its
        // own gets what they carry.
        struct Ordered {
            std::uint64_t order;
            std::size_t position;
            const json* cls;
        };
        std::vector<Ordered> policies;
        if (haveList) {
            for (const json& cls : *list) {
                const json* m = MarkOf(cls);
                if (m == nullptr || MarkText(m, "type") != kTypePolicy ||
                    MarkText(m, "scope") != kServerScope) {
                    continue;
                }
                const auto enabled = m->find("enabled");
                if (enabled != m->end() && enabled->is_boolean() && !enabled->get<bool>()) {
                    continue;
                }
                const auto order = m->find("processing-order");
                policies.push_back(
                    {order != m->end() && order->is_number_unsigned() ? order->get<std::uint64_t>() : 0,
                     policies.size(), &cls});
            }
        }
        std::stable_sort(policies.begin(), policies.end(),
                         [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
        for (const Ordered& p : policies) {
            add(p.cls);
        }
        return out;
    }
    for (const json* holder : {place.network, place.subnet}) {
        if (holder == nullptr) {
            continue;
        }
        for (const std::string& name : RequiredClasses(*holder)) {
            add(findClass(dhcp4, name));
        }
    }
    return out;
}

// An option as the client receives it: subnet, shared network, classes, global.
std::string optionFor(unsigned code, const json& dhcp4, const Place& place,
                      const std::vector<const json*>& classes) {
    std::vector<const json*> order;
    order.push_back(place.subnet);
    order.push_back(place.network);
    order.insert(order.end(), classes.begin(), classes.end());
    order.push_back(&dhcp4);
    for (const json* holder : order) {
        if (holder == nullptr) {
            continue;
        }
        if (const json* entry = FindOption(*holder, code)) {
            return OptionText(*entry);
        }
    }
    return {};
}

// A header field as the client receives it: classes, subnet, shared network, global.
std::string fieldFor(std::string_view key, const json& dhcp4, const Place& place,
                     const std::vector<const json*>& classes) {
    std::vector<const json*> order(classes.begin(), classes.end());
    order.push_back(place.subnet);
    order.push_back(place.network);
    order.push_back(&dhcp4);
    for (const json* holder : order) {
        if (holder == nullptr) {
            continue;
        }
        if (std::string value = FixedField(*holder, key); !value.empty()) {
            return value;
        }
    }
    return {};
}

// The address of an interface the server is bound to ("name/address") within the subnet.
std::string interfaceAddressIn(const json& dhcp4, const json& subnet) {
    const auto text = subnet.find("subnet");
    if (text == subnet.end() || !text->is_string()) {
        return {};
    }
    const std::string& prefix = text->get_ref<const std::string&>();
    const auto network = SubnetNetwork(prefix);
    const std::size_t slash = prefix.find('/');
    const int length = slash == std::string::npos ? 32 : std::atoi(prefix.c_str() + slash + 1);
    const DhcpIpAddress mask = length <= 0 ? 0 : length >= 32 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (32 - length);
    const auto config = dhcp4.find("interfaces-config");
    if (!network || config == dhcp4.end() || !config->is_object()) {
        return {};
    }
    const auto interfaces = config->find("interfaces");
    if (interfaces == config->end() || !interfaces->is_array()) {
        return {};
    }
    for (const json& entry : *interfaces) {
        if (!entry.is_string()) {
            continue;
        }
        const std::string& name = entry.get_ref<const std::string&>();
        const std::size_t at = name.find('/');
        if (at == std::string::npos) {
            continue;
        }
        in_addr parsed{};
        if (inet_pton(AF_INET, name.substr(at + 1).c_str(), &parsed) == 1 &&
            (ntohl(parsed.s_addr) & mask) == *network) {
            return AddressText(ntohl(parsed.s_addr));
        }
    }
    return {};
}

} // namespace

KeaClientOffer OfferToClient(const json& dhcp4, std::optional<DhcpIpAddress> subnet, unsigned arch,
                             const std::string& managementAddress) {
    KeaClientOffer offer;
    if (!dhcp4.is_object()) {
        return offer;
    }
    Place place;
    if (subnet) {
        place = findPlace(dhcp4, *subnet);
        if (place.subnet == nullptr) {
            return offer;
        }
    }
    const std::vector<const json*> classes = clientClasses(dhcp4, place, !subnet, arch);
    offer.tftpServerName = optionFor(kOptionTftpServer, dhcp4, place, classes);
    offer.bootFileName = optionFor(kOptionBootFile, dhcp4, place, classes);
    offer.nextServer = fieldFor(kNextServerField, dhcp4, place, classes);
    offer.file = fieldFor(kFileField, dhcp4, place, classes);

    if (std::string configured = optionFor(kOptionServerIdentifier, dhcp4, place, classes);
        !configured.empty()) {
        offer.serverIdentifier = std::move(configured);
        offer.serverIdentifierFrom = "option 54";
    } else if (std::string bound =
                   place.subnet != nullptr ? interfaceAddressIn(dhcp4, *place.subnet) : std::string();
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
