# Debian packages, one per install component (QelInstall.cmake), made with 'cpack -G DEB' in a
# built tree. They install into the prefix the tree was configured for: configure with
# -DCMAKE_INSTALL_PREFIX=/usr for packages to ship (tools/build-packages does).
#   libqelservice0     runtime: both libraries, the provider registration, qelsp-register
#   libqelservice-dev  development files of libqelservice
#   qelservice-tools   qelsp, qelsp-exporter (with its unit and configuration) and the emulated
#                      terminal
set(QEL_PACKAGE_MAINTAINER "qelservice maintainers <qelservice@localhost>" CACHE STRING
  "Maintainer field of the Debian packages")

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QEL_DEB_ARCHITECTURE i386)
else()
  set(QEL_DEB_ARCHITECTURE amd64)
endif()

set(QEL_RUNTIME_PACKAGE libqelservice0)
set(QEL_DEVELOPMENT_PACKAGE libqelservice-dev)
set(QEL_TOOLS_PACKAGE qelservice-tools)

# What the binaries need from the system, stated rather than found with dpkg-shlibdeps, which
# cannot see the i386 C library on an amd64 build machine. tools/check-packages compares these
# with what the packaged binaries actually link and the symbol versions they use.
set(QEL_DEB_SYSTEM_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 7), libstdc++6 (>= 12)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelservice)
set(CPACK_PACKAGE_VENDOR Orvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QEL_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A shlibs file lets packages built against libqelservice depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QEL_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${QEL_DEB_SYSTEM_DEPENDS}")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"service library and CIM provider for Orvex POS terminals' service processor
libqelservice reads the voltage, fan and temperature sensors and the diagnostic LEDs of the
service processor and reports its alerts. libqelsvcprov publishes them to a CIM object manager
(SFCB or OpenPegasus) as ZEB_SpNumericSensor and ZEB_LedAlarmDevice instances and
ZEB_SpNumericSensorAlert indications. Installing registers the provider with the object
manager found on the system (qelsp-register).")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QEL_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"development files of libqelservice
Headers, the development link, a pkg-config file and a CMake package configuration for
programs that use the service library of Orvex POS terminals.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${QEL_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${QEL_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"operator command, Prometheus exporter and emulated terminal for Orvex POS terminals
qelsp shows the service processor's sensors, LEDs and alerts and what start-up finds in the
firmware's SMBIOS table, and writes them as metrics for node_exporter's textfile collector.
qelsp-exporter serves them to Prometheus over HTTP (systemd unit qelsp-exporter.service).
qelsvcp-emu runs any program against an emulated terminal.")
# qelsp carries the service library's code itself (it needs internals the shared library does
# not export), so the tools need nothing of ours.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${QEL_DEB_SYSTEM_DEPENDS}")
# qelsp-exporter, though, uses the shared library (through CService alone), the HTTP server,
# and libcurl (7.85 for its protocol list by name) and pugixml to read
# through a CIM object manager; its web configuration file with libyaml, GnuTLS (the HTTP
# server's TLS), nettle and libxcrypt (bcrypt); zlib for gzip of its metrics; its configuration is
# the tools' one conffile.
if(TARGET qelsp-exporter)
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    ", ${QEL_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), libmicrohttpd12 (>= 0.9.75)"
    ", libcurl4 (>= 7.85.0), libpugixml1v5 (>= 1.13)"
    ", libyaml-0-2 (>= 0.2.5), libgnutls30 (>= 3.7.9), libnettle8 (>= 3.8), libcrypt1 (>= 1:4.4.33)"
    ", zlib1g (>= 1:1.2.13)")
  qel_full_install_dir(_qel_tools_confdir "${QEL_INSTALL_CONFDIR}")
  set(_qel_tools_control "${PROJECT_BINARY_DIR}/deploy/debian-tools")
  file(WRITE ${_qel_tools_control}/conffiles
    "${_qel_tools_confdir}/qelsp-exporter.conf\n${_qel_tools_confdir}/qelsp-exporter-log.conf\n")
  # The postinst makes the exporter's user from the packaged sysusers.d file.
  qel_full_install_dir(_qel_sysusers_dir "${QEL_INSTALL_SYSUSERSDIR}")
  set(QEL_FULL_SYSUSERS_FILE "${_qel_sysusers_dir}/qelsp-exporter.conf")
  configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/tools-postinst.in ${_qel_tools_control}/postinst @ONLY)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA "${_qel_tools_control}/conffiles;${_qel_tools_control}/postinst")
endif()

# Maintainer scripts and the configuration file that dpkg must not overwrite once edited.
qel_full_install_dir(QEL_FULL_CONFDIR "${QEL_INSTALL_CONFDIR}")
set(QEL_FULL_SBINDIR "${CMAKE_INSTALL_FULL_SBINDIR}")
set(_qel_control "${PROJECT_BINARY_DIR}/deploy/debian")
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/postinst.in ${_qel_control}/postinst @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/prerm.in ${_qel_control}/prerm @ONLY)
file(WRITE ${_qel_control}/conffiles "${QEL_FULL_CONFDIR}/log.conf\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${_qel_control}/postinst;${_qel_control}/prerm;${_qel_control}/conffiles")

include(CPack)

cpack_add_component_group(runtime)
cpack_add_component_group(development)
cpack_add_component_group(tools)
cpack_add_component(runtime GROUP runtime)
cpack_add_component(development GROUP development)
cpack_add_component(tools GROUP tools)
