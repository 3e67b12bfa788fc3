/*
 * Turns a minimum version and a list of suite names into a GnuTLS priority string. Make looks each
 * name up in Suites, adds its three parts to the string, and collects the same parts as
 * identifiers in a set. Offered then asks GnuTLS what that string would enable, and the string is
 * returned only if the two sets are equal; an empty list or a minimum of Tls13 skips this
 * comparison. Failures travel in problem, with an empty string as the result.
 */
#include "TlsPriorities.h"

#include <gnutls/gnutls.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace qelsp
{
namespace
{
// The three GnuTLS names serve twice, as tokens of the priority string and as arguments of the
// gnutls get_id calls, so a new row needs spellings that both understand.
struct Suite
{
    const char* goName;
    const char* keyExchange;  // GnuTLS's names of the three parts
    const char* cipher;
    const char* mac;
};

// The TLS 1.2 suites of Go's crypto/tls that GnuTLS has too.
const Suite Suites[] = {
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA", "AES-256-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "RSA", "AES-128-GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "RSA", "AES-256-GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "RSA", "AES-128-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "RSA", "AES-256-CBC", "SHA1"},
};

using Parts = std::tuple<gnutls_kx_algorithm_t, gnutls_cipher_algorithm_t, gnutls_mac_algorithm_t>;

// Indexed by the value of TlsPriorities::Version, so both must keep the same order.
const char* const VersionNames[] = {"VERS-TLS1.0", "VERS-TLS1.1", "VERS-TLS1.2", "VERS-TLS1.3"};

std::string Versions(TlsPriorities::Version minimum)
{
    // Drops all versions, then adds from the minimum up: Tls12 gives
    // ":-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3".
    std::string text = ":-VERS-ALL";
    for (size_t v = static_cast<size_t>(minimum); v < std::size(VersionNames); ++v)
        text += std::string(":+") + VersionNames[v];
    return text;
}

// Parts keep the order in which the list first names them, which GnuTLS takes as the order of
// preference.
void AddOnce(std::string& text, std::set<std::string>& added, const std::string& part)
{
    if (added.insert(part).second)
        text += ":+" + part;
}

// The TLS 1.2 suites (those before 1.3) that GnuTLS would offer under the priority string.
std::set<Parts> Offered(const std::string& priorities, std::string& problem)
{
    gnutls_priority_t cache = nullptr;
    const char* where = nullptr;
    if (gnutls_priority_init(&cache, priorities.c_str(), &where) != GNUTLS_E_SUCCESS)
    {
        problem = std::string("GnuTLS refuses its priority string at '") + (where ? where : "") + "'";
        return {};
    }
    std::set<Parts> offered;
    unsigned suite = 0;
    for (unsigned index = 0; gnutls_priority_get_cipher_suite_index(cache, index, &suite) != GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE;
         ++index)
    {
        unsigned char id[2];
        gnutls_kx_algorithm_t kx{};
        gnutls_cipher_algorithm_t cipher{};
        gnutls_mac_algorithm_t mac{};
        gnutls_protocol_t version{};
        if (gnutls_cipher_suite_info(suite, id, &kx, &cipher, &mac, &version) != nullptr && version < GNUTLS_TLS1_3)
            offered.emplace(kx, cipher, mac);
    }
    gnutls_priority_deinit(cache);
    return offered;
}
}

std::string TlsPriorities::Make(Version minimum, const std::vector<std::string>& suites, std::string& problem)
{
    // Cleared first, since a text left by an earlier call would read as a failure after Offered
    // and to a caller that tests problem.
    problem.clear();
    std::string text = "NORMAL" + Versions(minimum);
    if (suites.empty())
        return text;
    // Empties the three categories that NORMAL filled, so that only parts of the listed suites are
    // added back.
    text += ":-KX-ALL:-CIPHER-ALL:-MAC-ALL";
    std::set<std::string> added;
    std::set<Parts> wanted;
    // Names are looked up before the version is considered, so an unknown suite is refused with
    // Tls13 as well.
    for (const std::string& name : suites)
    {
        const auto suite = std::find_if(std::begin(Suites), std::end(Suites),
                                        [&](const Suite& s) { return name == s.goName; });
        if (suite == std::end(Suites))
        {
            problem = "'" + name + "' is not a TLS 1.2 suite served here";
            return "";
        }
        AddOnce(text, added, suite->keyExchange);
        AddOnce(text, added, suite->cipher);
        AddOnce(text, added, suite->mac);
        wanted.emplace(gnutls_kx_get_id(suite->keyExchange), gnutls_cipher_get_id(suite->cipher),
                       gnutls_mac_get_id(suite->mac));
    }
    // As in Go, the list does not bear on TLS 1.3, whose suites are not configured.
    if (minimum == Version::Tls13)
        return "NORMAL" + Versions(minimum);
    const std::set<Parts> offered = Offered(text, problem);
    if (!problem.empty())
        return "";
    // ECDHE-RSA with AES-128-GCM and ECDHE-ECDSA with AES-256-GCM are 2 suites wanted, but 2 key
    // exchanges times 2 ciphers make 4 offered, so the list is refused. A listed suite that GnuTLS
    // would not offer fails the comparison too.
    if (offered != wanted)
    {
        problem = "GnuTLS chooses key exchange, cipher and MAC separately and would offer suites not listed; "
                  "list every combination of the key exchanges, ciphers and MACs named";
        return "";
    }
    return text;
}
}
