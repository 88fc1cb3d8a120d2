bwr_add_gtest(test_troubleshoot_checks
  SOURCES FirewallCheckTest.cpp AntivirusCheckTest.cpp SettingsReaderTest.cpp PxeMediaCheckTest.cpp
          TroubleshootRunTest.cpp
  LIBS bwr_troubleshoot bwr_logging nlohmann_json::nlohmann_json)
