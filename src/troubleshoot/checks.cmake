# The firewall, antivirus and PXE media checks, the settings reader and the troubleshooting run.
list(APPEND BWR_TROUBLESHOOT_CHECK_SOURCES
  FirewallCheck.cpp
  AntivirusCheck.cpp
  SettingsReader.cpp
  PxeMediaCheck.cpp
  TroubleshootRun.cpp)

function(bwr_troubleshoot_check_links)
  target_link_libraries(bwr_troubleshoot PUBLIC bwr_platform_fs bwr_platform_firewall bwr_platform_wmi)
endfunction()
