/*
 * Reads the web configuration file into a WebConfig and checks it as it goes, so that a mistake is
 * reported with the key it belongs to. Load reads the file and hands its text to Read, which
 * parses the YAML and passes each section to ReadTls, ReadUsers or ReadHeaders. These take nodes
 * apart with Entries, Scalar and Sequence, which refuse a node of the wrong kind. The first
 * failure throws a KeyError through Fail, and Load turns it into an Error that names the file, so
 * no half-read configuration is returned.
 */
#include "WebConfig.h"

#include "TlsPriorities.h"
#include "YamlDocument.h"

#include <gnutls/gnutls.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace qelsp
{
namespace
{
using Node = YamlDocument::Node;

// Larger than any sensible file of its kind; a bound so that a wrong path (a device, a log)
// is refused rather than read into memory.
const size_t LargestConfig = 64 * 1024;
// Applies to each PEM file by itself; a CA file may hold a whole bundle of certificates, hence
// more room than for the configuration.
const size_t LargestPem = 1024 * 1024;

// A check's failure, before the file's name is put in front.
struct KeyError
{
    // The dotted path of the key, such as tls_server_config.cert_file; empty when the failure
    // concerns the document as a whole, and Load then leaves the prefix out.
    std::string key;
    std::string message;
};

// Must not return: Choice and Header end in a call to it with no return statement after, and other
// callers go on as if their check had held.
[[noreturn]] void Fail(const std::string& key, const std::string& message)
{
    throw KeyError{key, message};
}

// The whole of a regular file, at most limit bytes. Throws KeyError under key.
std::string ReadFile(const std::string& path, size_t limit, const std::string& key)
{
    // O_NOCTTY keeps a path that names a terminal from making it the controlling terminal of the
    // process.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        Fail(key, "cannot open '" + path + "': " + std::strerror(errno));
    struct stat status{};
    std::string text;
    // Asks about the open descriptor and not the path, so the answer holds for the very file that
    // is read below. A failing fstat counts as not regular.
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bool fits = regular && static_cast<unsigned long long>(status.st_size) <= limit;
    int readError = 0;
    if (fits)
    {
        char buffer[8192];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;)
        {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                // Kept aside because the close below may change errno before the message is made.
                readError = errno;
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
            // Checked again after each chunk, since the file may grow after fstat gave its size.
            fits = text.size() <= limit;
            if (!fits)
                break;
        }
    }
    // Closed before the checks below, because Fail throws and would leave the descriptor open.
    close(fd);
    // Tested before fits, which is false for anything but a regular file and would blame the size
    // instead.
    if (!regular)
        Fail(key, "'" + path + "' is not a regular file");
    if (!fits)
        Fail(key, "'" + path + "' is larger than " + std::to_string(limit) + " bytes");
    if (readError != 0)
        Fail(key, "cannot read '" + path + "': " + std::strerror(readError));
    return text;
}

// Returns the node it was given, by reference, so the result lives only as long as the caller's
// node.
const Node& Mapping(const Node& node, const std::string& key)
{
    if (node.kind != Node::Kind::Mapping)
        Fail(key, "expected a mapping (line " + std::to_string(node.line) + ")");
    return node;
}

// A null node is refused as well; a caller for which an empty value means "not given" has to test
// for Null first, as ReadTlsText does.
std::string Scalar(const Node& node, const std::string& key)
{
    if (node.kind != Node::Kind::Scalar)
        Fail(key, "expected a single value (line " + std::to_string(node.line) + ")");
    return node.scalar;
}

// The entries of a mapping (null: none), each of whose keys must be among known.
std::vector<std::pair<std::string, Node>> Entries(const Node& node, const std::string& key,
                                                  const std::vector<std::string>& known)
{
    if (node.kind == Node::Kind::Null)
        return {};
    // An empty known turns the check off, for mappings whose keys are data, such as user names. At
    // the top level key is empty, and the message then names the entry without a leading dot.
    for (const auto& [name, value] : Mapping(node, key).entries)
        if (!known.empty() && std::find(known.begin(), known.end(), name) == known.end())
            Fail(key.empty() ? name : key + "." + name, "unknown key");
    return Mapping(node, key).entries;
}

// Relative names count from the folder of the configuration file, not from the working directory:
// "tls/server.crt" in folder "/etc/web" gives "/etc/web/tls/server.crt". An absolute or empty name
// stays as it is.
std::string Path(const std::string& folder, const std::string& name)
{
    return name.empty() || name[0] == '/' ? name : folder + "/" + name;
}

// Compares exactly, case included, and gathers the names passed over, so that after the last one
// the message can list them all: "TLS14" as a version fails with "'TLS14' is none of TLS10, TLS11,
// TLS12, TLS13".
template <typename Value, size_t N>
Value Choice(const std::pair<const char*, Value> (&choices)[N], const std::string& text, const std::string& key)
{
    std::string names;
    for (const auto& [name, value] : choices)
    {
        if (text == name)
            return value;
        names += std::string(names.empty() ? "" : ", ") + name;
    }
    Fail(key, "'" + text + "' is none of " + names);
}

// An empty text matches no choice and fails, so ReadTls settles the case of an omitted
// client_auth_type before it calls this.
WebConfig::ClientAuth ClientAuthOf(const std::string& text, const std::string& key)
{
    using C = WebConfig::ClientAuth;
    static const std::pair<const char*, C> choices[] = {
        {"NoClientCert", C::NoClientCert},
        {"RequestClientCert", C::RequestClientCert},
        {"RequireAnyClientCert", C::RequireAnyClientCert},
        {"VerifyClientCertIfGiven", C::VerifyClientCertIfGiven},
        {"RequireAndVerifyClientCert", C::RequireAndVerifyClientCert},
    };
    return Choice(choices, text, key);
}

// Needs no case for an omitted min_version, because TlsText starts out with "TLS12".
TlsPriorities::Version VersionOf(const std::string& text, const std::string& key)
{
    using V = TlsPriorities::Version;
    static const std::pair<const char*, V> choices[] = {
        {"TLS10", V::Tls10}, {"TLS11", V::Tls11}, {"TLS12", V::Tls12}, {"TLS13", V::Tls13}};
    return Choice(choices, text, key);
}

// The section's values as written, before they are interpreted or files are read. An empty string
// or list means that the key was not given; minVersion alone starts with a default.
struct TlsText
{
    std::string certFile, keyFile, clientCaFile, clientAuth, minVersion = "TLS12";
    std::vector<std::string> cipherSuites;
};

// A null node gives an empty list, which TlsPriorities::Make takes as no restriction of suites. A
// single value is not accepted as a list of one, and a wrong item is reported under the key of the
// list.
std::vector<std::string> Sequence(const Node& node, const std::string& key)
{
    if (node.kind == Node::Kind::Null)
        return {};
    if (node.kind != Node::Kind::Sequence)
        Fail(key, "expected a list (line " + std::to_string(node.line) + ")");
    std::vector<std::string> items;
    for (const Node& item : node.items)
        items.push_back(Scalar(item, key));
    return items;
}

// The toolkit's keys that are not served here: named so, not as unknown.
const std::vector<std::string> TlsKeys = {"cert_file",      "key_file",   "client_auth_type", "client_ca_file",
                                          "min_version",    "cipher_suites", "max_version", "cert", "key",
                                          "client_allowed_sans", "prefer_server_cipher_suites",
                                          "curve_preferences"};
// Each name here must be in TlsKeys too, or Entries would refuse it as unknown before ReadTlsText
// can say that it is not supported.
const std::vector<std::string> NotServedTlsKeys = {"max_version", "cert", "key", "client_allowed_sans",
                                                   "prefer_server_cipher_suites", "curve_preferences"};

TlsText ReadTlsText(const Node& node)
{
    const std::string section = "tls_server_config";
    TlsText text;
    // Maps each key with a single value to the member of text that receives it; a further such key
    // needs a row here and its name in TlsKeys.
    const std::pair<const char*, std::string*> scalars[] = {
        {"cert_file", &text.certFile},       {"key_file", &text.keyFile},       {"client_ca_file", &text.clientCaFile},
        {"client_auth_type", &text.clientAuth}, {"min_version", &text.minVersion}};
    for (const auto& [name, value] : Entries(node, section, TlsKeys))
    {
        const std::string key = section + "." + name;
        // Refused whatever its value, even null, so that no setting is silently without effect.
        if (std::find(NotServedTlsKeys.begin(), NotServedTlsKeys.end(), name) != NotServedTlsKeys.end())
            Fail(key, "not supported by qelsp-exporter");
        if (name == "cipher_suites")
            text.cipherSuites = Sequence(value, key);
        // A key with a null value leaves its target alone, so "min_version:" with nothing after it
        // keeps TLS12. The name cipher_suites matches no row and passes through.
        for (const auto& [scalarName, target] : scalars)
            if (name == scalarName && value.kind != Node::Kind::Null)
                *target = Scalar(value, key);
    }
    return text;
}

// Copies nothing: the datum points into text, which must outlive it and stay unchanged. The cast
// is needed because gnutls_datum_t has no const pointer, and the narrowed size fits because
// ReadFile limits PEM files to LargestPem.
gnutls_datum_t Datum(const std::string& text)
{
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size())};
}

// Loads them as the server will, so that a wrong file is named now rather than the server
// failing to start: the certificate with its key (GnuTLS checks that they match), the CA.
void CheckCredentials(const WebConfig::Tls& tls)
{
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
        Fail("tls_server_config", "GnuTLS cannot allocate credentials");
    const gnutls_datum_t certificate = Datum(tls.certificate), key = Datum(tls.key), ca = Datum(tls.clientCa);
    const int loaded = gnutls_certificate_set_x509_key_mem2(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM,
                                                            nullptr, 0);
    // The call returns the number of certificates it loaded, or a negative error, so 0 is a
    // failure too. Without a CA file, 1 stands for success.
    const int authorities =
        tls.clientCa.empty() ? 1 : gnutls_certificate_set_x509_trust_mem(credentials, &ca, GNUTLS_X509_FMT_PEM);
    // Both results are held until the credentials are freed, because Fail throws and would leak
    // them.
    gnutls_certificate_free_credentials(credentials);
    if (loaded < 0)
        Fail("tls_server_config.cert_file", std::string("with key_file, not a PEM certificate and its private key: ") +
                                                gnutls_strerror(loaded));
    if (authorities <= 0)
        Fail("tls_server_config.client_ca_file", std::string("no PEM certificate in it: ") +
                                                     (authorities < 0 ? gnutls_strerror(authorities) : "none found"));
}

// Checks how the keys fit together before it opens a file, then loads the files, tries them out in
// GnuTLS and last builds the priority string. A section with several mistakes therefore reports
// the first in this order.
WebConfig::Tls ReadTls(const Node& node, const std::string& folder)
{
    const TlsText text = ReadTlsText(node);
    if (text.certFile.empty())
        Fail("tls_server_config.cert_file", "missing (the server's certificate, PEM)");
    if (text.keyFile.empty())
        Fail("tls_server_config.key_file", "missing (the server's private key, PEM)");
    WebConfig::Tls tls;
    tls.clientAuth = text.clientAuth.empty() ? WebConfig::ClientAuth::NoClientCert
                                             : ClientAuthOf(text.clientAuth, "tls_server_config.client_auth_type");
    const bool verifies = tls.clientAuth == WebConfig::ClientAuth::VerifyClientCertIfGiven ||
                          tls.clientAuth == WebConfig::ClientAuth::RequireAndVerifyClientCert;
    // Leaving client_auth_type out means NoClientCert, so a client_ca_file on its own is refused
    // here. With RequestClientCert or RequireAnyClientCert a CA file is optional, but is read and
    // checked if given.
    if (!text.clientCaFile.empty() && tls.clientAuth == WebConfig::ClientAuth::NoClientCert)
        Fail("tls_server_config.client_ca_file", "given without a client_auth_type that asks for certificates");
    if (verifies && text.clientCaFile.empty())
        Fail("tls_server_config.client_ca_file", "missing: " + text.clientAuth + " verifies against it");
    tls.certificate = ReadFile(Path(folder, text.certFile), LargestPem, "tls_server_config.cert_file");
    tls.key = ReadFile(Path(folder, text.keyFile), LargestPem, "tls_server_config.key_file");
    if (!text.clientCaFile.empty())
        tls.clientCa = ReadFile(Path(folder, text.clientCaFile), LargestPem, "tls_server_config.client_ca_file");
    CheckCredentials(tls);
    std::string problem;
    const TlsPriorities::Version version = VersionOf(text.minVersion, "tls_server_config.min_version");
    tls.priorities = TlsPriorities::Make(version, text.cipherSuites, problem);
    // Make reports failure through problem, so that is tested and not the string.
    if (!problem.empty())
        Fail("tls_server_config.cipher_suites", problem);
    return tls;
}

// A bcrypt hash as crypt(3) writes one: $2a$, $2b$ or $2y$, a two-digit cost, 53 characters.
bool IsBcrypt(const std::string& hash)
{
    // The 4 characters of the prefix, 2 of the cost, a '$' and 53 more make 60. The length is
    // tested first, so the indexes after it exist.
    const bool prefix = hash.size() == 60 && hash[0] == '$' && hash[1] == '2' && std::strchr("aby", hash[2]) &&
                        hash[3] == '$' && std::isdigit(static_cast<unsigned char>(hash[4])) &&
                        std::isdigit(static_cast<unsigned char>(hash[5])) && hash[6] == '$';
    // Starts at 7, just past the third '$', and covers the 53 characters of salt and hash in
    // bcrypt's own base64 alphabet.
    return prefix && hash.find_first_not_of("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 7) ==
                         std::string::npos;
}

std::vector<std::pair<std::string, std::string>> ReadUsers(const Node& node)
{
    std::vector<std::pair<std::string, std::string>> users;
    for (const auto& [name, value] : Entries(node, "basic_auth_users", {}))
    {
        const std::string key = "basic_auth_users." + name;
        // Basic authentication sends name and password joined by ':' and splits them at the first
        // one, so a name that contains it could not be matched.
        if (name.empty() || name.find(':') != std::string::npos)
            Fail(key, "a user name must be non-empty and without ':'");
        const std::string hash = Scalar(value, key);
        // The message does not repeat the refused value, which may be a password in plain text.
        if (!IsBcrypt(hash))
            Fail(key, "not a bcrypt hash (such as htpasswd -nBC 10 USER writes after the ':')");
        users.emplace_back(name, hash);
    }
    return users;
}

// The toolkit's headers, with the values it allows where it restricts them.
struct AllowedHeader
{
    const char* name;
    std::vector<std::string> values;  // empty: any
};
// Header's last message spells these names out, so a new row has to be added there as well.
const AllowedHeader AllowedHeaders[] = {
    {"Strict-Transport-Security", {}},
    {"X-Content-Type-Options", {"nosniff"}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {}},
    {"Content-Security-Policy", {}},
};

// Matches the name without regard to case and returns the table's spelling with the value as
// written: "x-frame-options" with "DENY" gives "X-Frame-Options" and "DENY".
std::pair<std::string, std::string> Header(const std::string& name, const std::string& value, const std::string& key)
{
    for (const AllowedHeader& allowed : AllowedHeaders)
    {
        if (strcasecmp(name.c_str(), allowed.name) != 0)
            continue;
        // Refuses control characters, among them CR and LF, which would end the header line and
        // let the value begin another.
        const bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c != '\x7f'; });
        const bool listed = allowed.values.empty() ||
                            std::any_of(allowed.values.begin(), allowed.values.end(),
                                        [&](const std::string& v) { return strcasecmp(v.c_str(), value.c_str()) == 0; });
        if (value.empty() || !printable || !listed)
            Fail(key, "'" + value + "' is not a value this header may take");
        return {allowed.name, value};
    }
    Fail(key, "this header cannot be configured (only Strict-Transport-Security, X-Content-Type-Options, "
              "X-Frame-Options, X-XSS-Protection and Content-Security-Policy)");
}

// Goes down two levels: http_server_config admits two keys, of which http2 always fails, so what
// reaches the inner loop is the headers mapping. Its keys are not checked by Entries but by
// Header, against the table.
std::vector<std::pair<std::string, std::string>> ReadHeaders(const Node& node)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : Entries(node, "http_server_config", {"headers", "http2"}))
    {
        if (name == "http2")
            Fail("http_server_config.http2", "not supported by qelsp-exporter (it serves HTTP/1.1)");
        for (const auto& [header, text] : Entries(value, "http_server_config.headers", {}))
        {
            const std::string key = "http_server_config.headers." + header;
            headers.push_back(Header(header, Scalar(text, key), key));
        }
    }
    return headers;
}

WebConfig Read(const std::string& text, const std::string& folder)
{
    Node document;
    try
    {
        // A syntax error belongs to no key, so it goes on as a KeyError with an empty one and gets
        // the file's name in Load like the others.
        document = YamlDocument::Parse(text);
    }
    catch (const YamlDocument::Error& error)
    {
        Fail("", error.what());
    }
    WebConfig config;
    for (const auto& [name, value] :
         Entries(document, "", {"tls_server_config", "basic_auth_users", "http_server_config"}))
    {
        // An empty section leaves config.tls as it was constructed, where ReadTls would complain
        // of a missing cert_file. The other two sections need no such test, since Entries gives
        // nothing for null.
        if (name == "tls_server_config" && value.kind != Node::Kind::Null)
            config.tls = ReadTls(value, folder);
        else if (name == "basic_auth_users")
            config.users = ReadUsers(value);
        else if (name == "http_server_config")
            config.headers = ReadHeaders(value);
    }
    return config;
}
}

WebConfig WebConfig::Load(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "web.yml" gives ".", "/web.yml" gives "/" and "/etc/web/web.yml" gives "/etc/web". The root
    // has a case of its own because substr(0, 0) would be empty.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    try
    {
        return Read(ReadFile(path, LargestConfig, ""), folder);
    }
    catch (const KeyError& error)
    {
        throw Error("web configuration file '" + path + "': " + (error.key.empty() ? "" : error.key + ": ") +
                    error.message);
    }
}
}
