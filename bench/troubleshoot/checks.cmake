# One whole troubleshooting run on a large machine description.
add_executable(bench_troubleshoot_run TroubleshootRunBench.cpp)
target_link_libraries(bench_troubleshoot_run PRIVATE bwr_troubleshoot bwr_logging benchmark::benchmark
  nlohmann_json::nlohmann_json)
