// DHCP server modules the loader must refuse: one of another build, and one that needs a name
// the program that loads it does not have (as a module linked against another program would).

#include "platform/dhcpsapi/DhcpServerModuleEntry.h"

#ifdef BWR_TEST_MODULE_UNRESOLVED
extern "C" unsigned bwr_test_not_in_any_program();
#endif

extern "C" {

const char* bwr_dhcp_module_build(unsigned* contract) {
    *contract = dhcpsapi::kDhcpModuleContract;
#ifdef BWR_TEST_MODULE_UNRESOLVED
    *contract += bwr_test_not_in_any_program();
#endif
    return "0.0-another-build";
}

win::DWORD bwr_dhcp_module_open(const dhcpsapi::DhcpModuleHost* /*host*/,
                                dhcpsapi::DhcpServerAccess* /*access*/) {
    return win::ERROR_SUCCESS;
}

} // extern "C"
