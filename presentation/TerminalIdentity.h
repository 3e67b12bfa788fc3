#ifndef QELSP_PRESENTATION_TERMINALIDENTITY_H
#define QELSP_PRESENTATION_TERMINALIDENTITY_H

#include <string>

namespace qelsp
{
// Where the kernel publishes the firmware's BIOS version (DMI).
constexpr const char* BiosVersionPath = "/sys/class/dmi/id/bios_version";

// The first line of the file, without trailing white space; empty when it cannot be read. Read
// with plain open and read, so that an emulated terminal can stand in for the kernel's file.
std::string ReadBiosVersion(const std::string& path = BiosVersionPath);

// The terminal family a BIOS version names by its first two characters ("8D..." is a Brodin);
// empty for a version of no known family.
std::string ModelOfBiosVersion(const std::string& biosVersion);
}

#endif
