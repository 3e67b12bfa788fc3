/*
 * CMPI platform selection.
 *
 * The provider is built for x86 Linux with GCC or Clang only, so the platform is taken from the
 * compiler when the build has not named it.
 */
#ifndef CMPIPL_H
#define CMPIPL_H

#if !defined(CMPI_PLATFORM_LINUX_GENERIC_GNU)
#  if defined(__linux__) && defined(__GNUC__)
#    define CMPI_PLATFORM_LINUX_GENERIC_GNU 1
#  else
#    error "These CMPI headers support Linux with a GNU-compatible compiler only"
#  endif
#endif

#endif /* CMPIPL_H */
