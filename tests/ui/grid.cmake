# The grid list control, the animated picture and the group box.
bwr_add_qttest(test_ui_grid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GridListCtrlExTest.cpp
  LIBS bwr_controls)
bwr_add_qttest(test_ui_kits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitsTest.cpp
  LIBS bwr_controls)
