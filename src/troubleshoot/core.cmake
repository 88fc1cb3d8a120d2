# Result types, server detection, the adapter list, office determination and the PXE server
# check.
list(APPEND BWR_TROUBLESHOOT_CORE_SOURCES
  ServiceInfo.cpp
  ServerDetection.cpp
  LocalAdapters.cpp
  OfficeDetection.cpp
  PxeServerCheck.cpp)

function(bwr_troubleshoot_core_links)
  target_link_libraries(bwr_troubleshoot PUBLIC
    bwr_platform_registry bwr_platform_services bwr_platform_iphlp bwr_platform_process)
endfunction()
