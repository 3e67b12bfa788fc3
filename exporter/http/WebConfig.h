#ifndef QELSP_EXPORTER_WEBCONFIG_H
#define QELSP_EXPORTER_WEBCONFIG_H

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qelsp
{
// The web configuration file of Prometheus exporters (--web.config.file): TLS, the users of
// basic authentication with their bcrypt hashes, and extra response headers. Keys and meaning
// are those of the Prometheus exporter toolkit; a key it has that is not served here, an unknown
// key or a bad value is an error naming the file and the key. Read once, at start.
class WebConfig
{
public:
    enum class ClientAuth
    {
        NoClientCert,
        RequestClientCert,
        RequireAnyClientCert,
        VerifyClientCertIfGiven,
        RequireAndVerifyClientCert
    };

    struct Tls
    {
        // The PEM contents, read at load: the daemon never opens a file afterwards.
        std::string certificate;
        std::string key;
        std::string clientCa;  // empty: none
        ClientAuth clientAuth = ClientAuth::NoClientCert;
        // GnuTLS's priority string for min_version and cipher_suites.
        std::string priorities;
    };

    std::optional<Tls> tls;
    // User name and bcrypt hash, in file order; none: no authentication.
    std::vector<std::pair<std::string, std::string>> users;
    // Added to every response.
    std::vector<std::pair<std::string, std::string>> headers;

    // A file that cannot be read, or that says something wrong. what() names the file and key.
    struct Error : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // Reads and checks the file; relative file names in it are taken from the file's folder, as
    // the toolkit takes them. Throws Error.
    static WebConfig Load(const std::string& path);
};
}

#endif
