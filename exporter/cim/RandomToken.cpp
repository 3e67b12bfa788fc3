/*
 * Gathers 16 bytes from getrandom, across several calls if need be, and writes each as two
 * hexadecimal digits.
 */
#include "RandomToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qelsp
{
std::string RandomToken()
{
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes)
    {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 also ends the loop, which could otherwise spin without progress.
        if (got <= 0)
            throw std::runtime_error(std::string("no random bytes from the kernel: ") + std::strerror(errno));
        filled += static_cast<size_t>(got);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    // High half first: 0xA7 becomes "a7".
    for (unsigned char byte : bytes)
        token += {hex[byte >> 4], hex[byte & 0xF]};
    return token;
}
}
