bwr_add_gtest(test_troubleshoot_core
  SOURCES ServiceInfoTest.cpp DetectionTest.cpp PxeServerCheckTest.cpp ExampleMachinesTest.cpp
  LIBS bwr_troubleshoot bwr_logging nlohmann_json::nlohmann_json)
