#ifndef QELSP_CIMXML_PRIVATEFILE_H
#define QELSP_CIMXML_PRIVATEFILE_H

#include <sys/stat.h>

#include <string>

namespace qelsp::cimxml
{
// Why the open file fd (of that status) may not hold a secret of this process, or "" when it
// may: it must belong to root or to the user this process runs as, and no one else may read or
// write it. Its mode says so, or, where it has an access list, the list: systemd hands a
// credential to a unit's user as a root-owned file with an entry for that user, whose mask
// then shows as the group's bits.
std::string WhyNotPrivate(int fd, const struct stat& status);
}

#endif
