# What 'cmake --install' puts where (GNU directories), in three components that become the
# Debian packages (QelPackaging.cmake):
#   runtime      both libraries by SONAME, the provider where object managers look for it, the
#                CIM classes and registrations, qelsp-register, the sample log configuration
#   development  headers, development links, pkg-config file, CMake package configuration
#   tools        qelsp, the exporter qelsp-exporter with its systemd unit, configuration,
#                system user and udev rule, and the emulated terminal (whose own rules install it without a
#                component: QelPackaging.cmake files that under tools too)
include(QelInstallDirs)
include(CMakePackageConfigHelpers)

set(_qel_deploy "${PROJECT_SOURCE_DIR}/deploy")
# The data files as the build tree holds them, for qelsp-register run from there and for tests.
set(QEL_BUILD_DATADIR "${PROJECT_BINARY_DIR}/deploy")
configure_file(${_qel_deploy}/qelsvcprov.mof ${QEL_BUILD_DATADIR}/qelsvcprov.mof COPYONLY)
configure_file(${_qel_deploy}/qelsvcprov.reg ${QEL_BUILD_DATADIR}/qelsvcprov.reg COPYONLY)
configure_file(${_qel_deploy}/qelsvcprov-registration.mof.in
  ${QEL_BUILD_DATADIR}/qelsvcprov-registration.mof @ONLY)

# Installed binaries that load libqelservice.so.0 find it relative to themselves, so that a tree
# under any prefix runs without LD_LIBRARY_PATH or ldconfig (and stays movable). Under /usr the
# loader finds it anyway, and Debian's binaries carry no RUNPATH: none there.
function(qel_install_runpath target)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    return()
  endif()
  set(_paths "")
  foreach(_dir IN LISTS ARGN)
    qel_full_install_dir(_from "${_dir}")
    file(RELATIVE_PATH _to_libdir "${_from}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    if(_to_libdir STREQUAL "")
      list(APPEND _paths "$ORIGIN")
    else()
      list(APPEND _paths "$ORIGIN/${_to_libdir}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${_paths}")
endfunction()

# --- runtime -------------------------------------------------------------------------------
install(TARGETS qelservice EXPORT qelserviceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)

if(TARGET qelsvcprov)
  # Loaded from the library directory or through its link in the provider directory.
  qel_install_runpath(qelsvcprov "${CMAKE_INSTALL_LIBDIR}" "${QEL_CMPI_PROVIDER_DIR}")
  install(TARGETS qelsvcprov
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  # Object managers load lib<location>.so from their provider directory: a link to the library
  # by its SONAME, relative so that the tree can be staged and moved.
  qel_full_install_dir(_qel_full_cmpi_dir "${QEL_CMPI_PROVIDER_DIR}")
  get_target_property(_qel_provider_soversion qelsvcprov SOVERSION)
  file(RELATIVE_PATH _qel_provider_target "${_qel_full_cmpi_dir}"
    "${CMAKE_INSTALL_FULL_LIBDIR}/libqelsvcprov.so.${_qel_provider_soversion}")
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/deploy/cmpi)
  file(CREATE_LINK "${_qel_provider_target}" ${PROJECT_BINARY_DIR}/deploy/cmpi/libqelsvcprov.so SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/deploy/cmpi/libqelsvcprov.so
    DESTINATION ${QEL_CMPI_PROVIDER_DIR} COMPONENT runtime)
endif()

install(FILES
    ${QEL_BUILD_DATADIR}/qelsvcprov.mof
    ${QEL_BUILD_DATADIR}/qelsvcprov.reg
    ${QEL_BUILD_DATADIR}/qelsvcprov-registration.mof
  DESTINATION ${QEL_INSTALL_DATADIR} COMPONENT runtime)

# qelsp-register finds the data files relative to itself: once for the build tree, once for
# the installed tree.
set(QELSP_DATADIR_FROM_HERE "../deploy")
configure_file(${PROJECT_SOURCE_DIR}/tools/qelsp-register ${PROJECT_BINARY_DIR}/tools/qelsp-register @ONLY)
file(RELATIVE_PATH QELSP_DATADIR_FROM_HERE "${CMAKE_INSTALL_FULL_SBINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/qelservice")
configure_file(${PROJECT_SOURCE_DIR}/tools/qelsp-register ${PROJECT_BINARY_DIR}/deploy/qelsp-register @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/deploy/qelsp-register
  DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT runtime)

install(FILES ${_qel_deploy}/log.conf DESTINATION ${QEL_INSTALL_CONFDIR} COMPONENT runtime)
install(DIRECTORY DESTINATION ${QEL_INSTALL_LOGDIR} COMPONENT runtime)

install(FILES
    ${PROJECT_SOURCE_DIR}/docs/deployment.md
    ${PROJECT_SOURCE_DIR}/docs/cim-classes.md
    ${PROJECT_SOURCE_DIR}/docs/log-configuration.md
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/docs/examples/alert-listener.py
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/qelsp-register.8
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT runtime)

# --- development ---------------------------------------------------------------------------
install(FILES
    ${PROJECT_SOURCE_DIR}/service/include/qelservice/Service.h
    ${PROJECT_SOURCE_DIR}/logging/include/qelservice/Log.h
    ${PROJECT_SOURCE_DIR}/logging/include/qelservice/Export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qelservice COMPONENT development)
target_include_directories(qelservice INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(EXPORT qelserviceTargets NAMESPACE qelservice::
  DESTINATION ${QEL_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${_qel_deploy}/qelserviceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/deploy/qelserviceConfig.cmake
  INSTALL_DESTINATION ${QEL_INSTALL_CMAKEDIR})
# The SONAME's number is not the release number: compatibility follows the release's major.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/deploy/qelserviceConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/deploy/qelserviceConfig.cmake
    ${PROJECT_BINARY_DIR}/deploy/qelserviceConfigVersion.cmake
  DESTINATION ${QEL_INSTALL_CMAKEDIR} COMPONENT development)

# The pkg-config file names the prefix it is installed under, which 'cmake --install --prefix'
# may change after configuration: it is written at install time.
install(CODE "
  set(QEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QEL_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QEL_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  foreach(_dir QEL_PC_LIBDIR QEL_PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${\${_dir}}\")
      set(\${_dir} \"\\\${prefix}/\${\${_dir}}\")
    endif()
  endforeach()
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_LIBDIR}\")
    set(_qel_pc_dir \"\$ENV{DESTDIR}${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  else()
    set(_qel_pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  endif()
  message(STATUS \"Installing: \${_qel_pc_dir}/qelservice.pc\")
  configure_file(\"${_qel_deploy}/qelservice.pc.in\" \"\${_qel_pc_dir}/qelservice.pc\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_qel_pc_dir}/qelservice.pc\")
" COMPONENT development)

# --- tools ---------------------------------------------------------------------------------
install(TARGETS qelsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/qelsp.1 ${PROJECT_SOURCE_DIR}/docs/man/qelsvcp-emu.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
# The metrics of qelsp export and qelsp-exporter, and the runbook the alerting rules link to.
install(FILES ${PROJECT_SOURCE_DIR}/docs/metrics.md ${PROJECT_SOURCE_DIR}/docs/runbook.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)

# The exporter, where it is built. Its unit names the installed paths, which
# 'cmake --install --prefix' may change after configuration: it is written at install time.
if(TARGET qelsp-exporter)
  qel_install_runpath(qelsp-exporter "${CMAKE_INSTALL_SBINDIR}")
  install(TARGETS qelsp-exporter RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT tools)
  install(CODE "
    set(QEL_FULL_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
    set(QEL_FULL_CONFDIR \"${QEL_INSTALL_CONFDIR}\")
    set(QEL_FULL_LOGDIR \"${QEL_INSTALL_LOGDIR}\")
    foreach(_dir QEL_FULL_SBINDIR QEL_FULL_CONFDIR QEL_FULL_LOGDIR)
      if(NOT IS_ABSOLUTE \"\${\${_dir}}\")
        set(\${_dir} \"\${CMAKE_INSTALL_PREFIX}/\${\${_dir}}\")
      endif()
    endforeach()
    set(_qel_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QEL_INSTALL_SYSTEMDDIR}/qelsp-exporter.service\")
    message(STATUS \"Installing: \${_qel_unit}\")
    configure_file(\"${_qel_deploy}/systemd/qelsp-exporter.service.in\" \"\${_qel_unit}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_qel_unit}\")
  " COMPONENT tools)
  install(FILES ${_qel_deploy}/qelsp-exporter.conf ${_qel_deploy}/qelsp-exporter-log.conf
    DESTINATION ${QEL_INSTALL_CONFDIR} COMPONENT tools)
  # The unit's user, and the device node's group, which is that user's.
  install(FILES ${_qel_deploy}/sysusers/qelsp-exporter.conf DESTINATION ${QEL_INSTALL_SYSUSERSDIR} COMPONENT tools)
  install(FILES ${_qel_deploy}/udev/60-qelsvcp.rules DESTINATION ${QEL_INSTALL_UDEVRULESDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/qelsp-exporter.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT tools)
endif()
# Alerting rules with their unit tests, and Prometheus/Alertmanager configuration examples.
install(DIRECTORY ${_qel_deploy}/prometheus/ DESTINATION ${QEL_INSTALL_DATADIR}/prometheus COMPONENT tools)
# A Grafana dashboard for a fleet, on those metrics and alerts.
install(FILES ${_qel_deploy}/grafana/qelservice-fleet.json DESTINATION ${QEL_INSTALL_DATADIR}/grafana COMPONENT tools)
