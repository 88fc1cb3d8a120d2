bwr_add_gtest(test_troubleshoot_checks
  SOURCES FirewallCheckTest.cpp AntivirusCheckTest.cpp SettingsReaderTest.cpp PxeMediaCheckTest.cpp
          TroubleshootRunTest.cpp
  LIBS bwr_troubleshoot bwr_logging nlohmann_json::nlohmann_json)

# The firewall check on the live host's nftables ruleset, in network namespaces (root only).
pkg_check_modules(NFTABLES_CHECK_TEST IMPORTED_TARGET libnftables)
if(NFTABLES_CHECK_TEST_FOUND)
  bwr_add_gtest(test_troubleshoot_firewall_live
    SOURCES FirewallLiveTest.cpp
    LIBS bwr_troubleshoot bwr_logging nlohmann_json::nlohmann_json PkgConfig::NFTABLES_CHECK_TEST)
endif()
