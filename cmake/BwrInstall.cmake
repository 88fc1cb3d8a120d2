# Install rules of the programs and of the window's data (GNUInstallDirs layout).
#
# bwr_install_program(NAME) installs the program NAME, its man page built from
# docs/man/NAME.1.scd, and its bash completion resources/completions/NAME where there is one.
# A new program is one call (or one name in the companions' list of src/cli/CMakeLists.txt).

# The package's data folder as seen from the executables' folder ("../share/pxe-tool").
file(RELATIVE_PATH BWR_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/pxe-tool)

find_program(BWR_SCDOC scdoc)
if(NOT BWR_SCDOC)
  message(WARNING "scdoc not found: the man pages are not built (scripts/install-deps installs it)")
endif()
add_custom_target(man-pages ALL)

set(BWR_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

function(bwr_install_program name)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${name}.1.scd)
  if(BWR_SCDOC AND EXISTS ${source})
    set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${BWR_SCDOC} < ${source} > ${page}
      DEPENDS ${source}
      COMMENT "Man page ${name}(1)"
      VERBATIM)
    add_custom_target(man-${name} DEPENDS ${page})
    add_dependencies(man-pages man-${name})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  set(completion ${PROJECT_SOURCE_DIR}/resources/completions/${name})
  if(EXISTS ${completion})
    install(FILES ${completion} DESTINATION ${BWR_COMPLETIONS_DIR})
  endif()
endfunction()

# The window's data: its pictures (found relative to the executable), the desktop entry, the
# icons in the hicolor theme and the AppStream metainfo, all named by the application id.
function(bwr_install_window_data)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Images DESTINATION ${CMAKE_INSTALL_DATADIR}/pxe-tool)

  set(generated ${PROJECT_BINARY_DIR}/resources)
  configure_file(${PROJECT_SOURCE_DIR}/resources/pxe-tool.desktop.in ${generated}/${BWR_APP_ID}.desktop @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/pxe-tool.metainfo.xml.in
                 ${generated}/${BWR_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${BWR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${generated}/${BWR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 48 64 128)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/app-icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${BWR_APP_ID}.png)
  endforeach()
endfunction()

# The window's modules: where they are built and installed, and what loads them.
include(${CMAKE_CURRENT_LIST_DIR}/BwrModules.cmake)
