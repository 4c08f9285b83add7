# Runs at install time: the service unit and its configuration file name the programs and
# the demo files under the prefix being installed to. Under /usr (the packages) they go to
# /etc and the system's unit folder, elsewhere below the prefix. Expects MERVALO_PACKAGING_DIR,
# MERVALO_PACKAGING_BUILD_DIR, MERVALO_BINDIR, MERVALO_DEMODIR and MERVALO_SYSTEM_UNIT_DIR.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(SYSCONFDIR /etc)
  set(unit_dir "${MERVALO_SYSTEM_UNIT_DIR}")
else()
  set(SYSCONFDIR "${prefix}/etc")
  set(unit_dir "${prefix}/lib/systemd/system")
endif()
set(BINDIR "${prefix}/${MERVALO_BINDIR}")
set(DEMODIR "${prefix}/${MERVALO_DEMODIR}")
set(staged "${MERVALO_PACKAGING_BUILD_DIR}/installed")
configure_file("${MERVALO_PACKAGING_DIR}/mervalo-server.service.in" "${staged}/mervalo-server.service" @ONLY)
configure_file("${MERVALO_PACKAGING_BUILD_DIR}/server.conf.in" "${staged}/server.conf" @ONLY)
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${staged}/mervalo-server.service")
file(INSTALL DESTINATION "${SYSCONFDIR}/mervalo" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${staged}/server.conf")
