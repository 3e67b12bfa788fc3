#ifndef QELSP_EXPORTER_HOSTNAME_H
#define QELSP_EXPORTER_HOSTNAME_H

#include <string>

namespace qelsp
{
// This machine's name, or "localhost" when it has none: for the listener's URL when it takes
// every address, and for the name of the subscription's filter and destination.
std::string HostName();
}

#endif
