# The troubleshoot page and the diagnostic summary page in the real main window.
bwr_add_qttest(test_ui_troubleshoot_page
  SOURCES pages-ts/TroubleshootPageTest.cpp pages-ts/PagesTestSupport.cpp window/WindowTestSupport.cpp
  LIBS bwr_ui bwr_platform_machine
  TIMEOUT 180)
bwr_add_qttest(test_ui_summary_page
  SOURCES pages-ts/SummaryPageTest.cpp pages-ts/PagesTestSupport.cpp window/WindowTestSupport.cpp
  LIBS bwr_ui bwr_platform_machine
  TIMEOUT 180)
