#ifndef QELSP_EXPORTER_RANDOMTOKEN_H
#define QELSP_EXPORTER_RANDOMTOKEN_H

#include <string>

namespace qelsp
{
// 128 bits from the kernel's random source as 32 lower-case hexadecimal digits: a secret nobody
// can guess. Throws std::runtime_error when the kernel gives none.
std::string RandomToken();
}

#endif
