#ifndef QEL_LOGFORMAT_H
#define QEL_LOGFORMAT_H

#include <cinttypes>
#include <cstdint>

// Addresses print as "0x%08x" on the 32-bit target and as the whole address on 64-bit.
#define QEL_PTRFMT "0x%08" PRIxPTR
#define QEL_PTR(p) (reinterpret_cast<std::uintptr_t>(p))

#endif
