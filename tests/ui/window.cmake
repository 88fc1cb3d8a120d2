# The main window, its page host and the start-up of pxe-tool.
bwr_add_qttest(MainWindowTest
  SOURCES window/MainWindowTest.cpp window/WindowTestSupport.cpp
  LIBS bwr_ui bwr_logging
  TIMEOUT 120)
bwr_add_qttest(PxeToolStartTest
  SOURCES window/PxeToolStartTest.cpp window/WindowTestSupport.cpp
  LIBS Qt6::Core
  TIMEOUT 120)
add_dependencies(PxeToolStartTest pxe-tool)
