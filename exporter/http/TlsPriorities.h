#ifndef QELSP_EXPORTER_TLSPRIORITIES_H
#define QELSP_EXPORTER_TLSPRIORITIES_H

#include <string>
#include <vector>

namespace qelsp
{
// GnuTLS's priority string for the exporter toolkit's min_version and cipher_suites (Go's names
// of the TLS 1.2 suites). GnuTLS picks key exchanges, ciphers and MACs separately, so a list it
// cannot offer exactly (it would offer a suite not listed) is refused rather than widened.
class TlsPriorities
{
public:
    enum class Version
    {
        Tls10,
        Tls11,
        Tls12,
        Tls13
    };

    // The priority string; on a suite unknown or not expressible, "" and problem says why.
    // No suites: GnuTLS's defaults for the versions allowed.
    static std::string Make(Version minimum, const std::vector<std::string>& suites, std::string& problem);
};
}

#endif
