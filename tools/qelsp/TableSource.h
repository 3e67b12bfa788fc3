#ifndef QELSP_TABLESOURCE_H
#define QELSP_TABLESOURCE_H

#include "RawSmbios.h"

#include <string>

namespace qelsp
{
// Fetches the SMBIOS table the way the library does at start-up: opens /dev/qelsvcp and asks
// the driver for it. False with the reason (naming the library's code) in error.
bool ReadTableFromDriver(CRawSmbios& raw, std::string& error);

// Reads a raw structure table from a file, such as /sys/firmware/dmi/tables/DMI or a saved copy.
bool ReadTableFromFile(const std::string& path, CRawSmbios& raw, std::string& error);
}

#endif
