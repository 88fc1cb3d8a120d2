# The window's modules: shared objects it loads when it first needs them, from the package's
# module folder found relative to the executable ("../lib/<multiarch>/pxe-tool" as Debian
# installs it). The build tree mirrors that layout beside the window's executable, so the built
# window finds its modules as the installed one does.
#
# A module holds a backend only. Its calls into the DHCP, WNet and Win32 stand-ins resolve to
# the program that loads it, which exports them (bwr_module_host), so that their process-wide
# state exists once; the module itself exports nothing but its C entry points.

file(RELATIVE_PATH BWR_MODULES_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/pxe-tool)
set(BWR_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pxe-tool)
# Where the built modules go: the module folder as seen from src/app, the window's build folder.
cmake_path(APPEND PROJECT_BINARY_DIR src app ${BWR_MODULES_FROM_BIN} OUTPUT_VARIABLE BWR_MODULE_BUILD_DIR)
cmake_path(NORMAL_PATH BWR_MODULE_BUILD_DIR)
# The Kea backend's module file.
set(BWR_DHCP_MODULE_NAME dhcp-kea)
set(BWR_DHCP_MODULE_FILE ${BWR_DHCP_MODULE_NAME}${CMAKE_SHARED_MODULE_SUFFIX})

# bwr_add_module(TARGET OUTPUT_NAME SOURCES... [LIBS ...]): a module built into the module
# folder of the build tree and installed into the package's. It may leave names undefined: the
# program that loads it has them.
function(bwr_add_module target output)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${output}
    LIBRARY_OUTPUT_DIRECTORY ${BWR_MODULE_BUILD_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map")
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  install(TARGETS ${target} LIBRARY DESTINATION ${BWR_MODULE_INSTALL_DIR})
endfunction()

# bwr_module_host(TARGET): the executable TARGET loads modules. It exports the DHCP, WNet and
# Win32 stand-ins (and nothing else) and carries every part of them, also what only a module
# calls.
# (Their objects go into the executable directly: every member, without the duplicate
# definitions that a whole archive named twice on the link line would give.)
set(BWR_MODULE_HOST_LIBRARIES bwr_platform_dhcpsapi bwr_platform_wnet bwr_platform_win)
function(bwr_module_host target)
  target_link_libraries(${target} PRIVATE ${BWR_MODULE_HOST_LIBRARIES})
  foreach(library ${BWR_MODULE_HOST_LIBRARIES})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/module-host.list")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module-host.list)
endfunction()
