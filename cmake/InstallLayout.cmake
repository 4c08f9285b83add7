# Where `cmake --install` puts things under the prefix, Debian's way. The programs find their
# catalogs, library and demo files relative to their own folder, so the relative paths from
# bin to each are compiled in (src/common/ProgramFiles.cpp).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(MERVALO_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/mervalo)
else()
  set(MERVALO_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/mervalo)
endif()
set(MERVALO_DEMODIR ${CMAKE_INSTALL_DATADIR}/mervalo/demo)
file(RELATIVE_PATH MERVALO_REL_LOCALEDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LOCALEDIR})
file(RELATIVE_PATH MERVALO_REL_PRIVATE_LIBDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${MERVALO_PRIVATE_LIBDIR})
file(RELATIVE_PATH MERVALO_REL_DEMODIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${MERVALO_DEMODIR})

# The three packages' parts: common (library, catalogs, demo), terminal, server.
set(MERVALO_COMPONENTS common terminal server)

# Installs a program into bin with a manual page made from its --help text. COMMAND, when
# given, prints that text instead of `<program> --help`.
function(mervalo_install_program target)
  cmake_parse_arguments(P "" "COMPONENT;SUMMARY" "COMMAND" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${P_COMPONENT})
  if(NOT P_COMMAND)
    set(P_COMMAND $<TARGET_FILE:${target}> --help)
  endif()
  list(JOIN P_COMMAND "|" help_command)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
      ${CMAKE_COMMAND} -DNAME=${target} "-DSUMMARY=${P_SUMMARY}" -DVERSION=${PROJECT_VERSION}
        -DOUT=${page} "-DHELP_COMMAND=${help_command}" -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${P_COMPONENT})
endfunction()
