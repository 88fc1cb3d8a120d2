# The DHCP pages: the IP address control, the update pop-up, the scope list page and the
# connection workflow of the main window.
bwr_add_qttest(ui_dhcp_ipaddress
  SOURCES dhcp/IPAddressCtrlTest.cpp
  LIBS bwr_controls
  TIMEOUT 60)
bwr_add_qttest(ui_dhcp_popup
  SOURCES dhcp/UpdatePopUpTest.cpp dhcp/DhcpTestSupport.cpp window/WindowTestSupport.cpp
  LIBS bwr_ui
  TIMEOUT 120)
bwr_add_qttest(ui_dhcp_scopelist
  SOURCES dhcp/ScopeListPageTest.cpp dhcp/DhcpTestSupport.cpp window/WindowTestSupport.cpp
  LIBS bwr_ui bwr_logging
  TIMEOUT 120)
# End to end against a real Kea server the test starts (skipped where Kea is not installed).
if(TARGET bwr_test_kea_support)
  bwr_add_qttest(ui_dhcp_workflow
    SOURCES dhcp/DhcpWorkflowTest.cpp dhcp/DhcpTestSupport.cpp pages-ts/PagesTestSupport.cpp
            window/WindowTestSupport.cpp
    LIBS bwr_ui bwr_logging bwr_platform_machine bwr_test_kea_support
    TIMEOUT 300)
  set_tests_properties(ui_dhcp_workflow PROPERTIES LABELS "ui;kea")
  add_dependencies(ui_dhcp_workflow pxe-tool)
endif()
