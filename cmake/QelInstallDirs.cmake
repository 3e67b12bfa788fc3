# Installation directories beyond GNUInstallDirs, shared by the install rules and their tests
# (included by both, as each needs the variables in its own scope).
include(GNUInstallDirs)

set(QEL_CMPI_PROVIDER_DIR "${CMAKE_INSTALL_LIBDIR}/cmpi" CACHE PATH
  "Where CIM object managers look for CMPI providers; relative to the prefix unless absolute")
set(QEL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/qelservice")
set(QEL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/qelservice")
# systemd units of the package, under the prefix (/usr/lib/systemd/system for /usr).
set(QEL_INSTALL_SYSTEMDDIR "lib/systemd/system")
# The exporter's system user (sysusers.d) and the device node's group and mode (udev), where
# systemd and udev look for the packages' files (/usr/lib/... for /usr).
set(QEL_INSTALL_SYSUSERSDIR "lib/sysusers.d")
set(QEL_INSTALL_UDEVRULESDIR "lib/udev/rules.d")

# The libraries read /etc/ulmo-sp/log.conf and log into /var/log/ulmo-sp whatever the prefix.
# Installed under /usr those are the places used; under any other prefix the sample and the
# log directory stay inside the prefix, as GNU installations do.
if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "/etc")
  set(QEL_INSTALL_CONFDIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/ulmo-sp")
  set(QEL_INSTALL_LOGDIR "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/log/ulmo-sp")
else()
  set(QEL_INSTALL_CONFDIR "${CMAKE_INSTALL_SYSCONFDIR}/ulmo-sp")
  set(QEL_INSTALL_LOGDIR "${CMAKE_INSTALL_LOCALSTATEDIR}/log/ulmo-sp")
endif()

# A relative installation directory as an absolute one under the configured prefix.
function(qel_full_install_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
