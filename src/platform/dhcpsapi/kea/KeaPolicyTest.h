#pragma once
// A DHCP policy's conditions written as a Kea class test.

#include <string>

#include "platform/dhcpsapi/DhcpTypes.h"

namespace dhcpsapi::kea {

// The class test that selects the clients of a policy's conditions, or an error text.
struct PolicyTest {
    std::string test;
    std::string error;
};
PolicyTest TestOfPolicy(const Policy& policy);

} // namespace dhcpsapi::kea
