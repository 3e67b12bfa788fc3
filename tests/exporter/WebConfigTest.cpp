// The web configuration file (--web.config.file): what it accepts and refuses, the TLS priority
// strings, the users' bcrypt hashes, and the server answering with them. The TLS handshakes are
// tested at process level (tests/exporter_tls/web_config_test.py).
#include "HttpClient.h"

#include "BasicAuth.h"
#include "HttpServer.h"
#include "ListenSocket.h"
#include "TlsPriorities.h"
#include "WebConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
using qelsp::WebConfig;

// bcrypt of "correct horse" at cost 4 (made by Python's crypt module, which is libxcrypt's).
const char* const AliceHash = "$2b$04$QroG/yM304Jx5mN67Ptb3e3KHkL4mRrA76ohuIIBCGuuiFrGlv7K2";

// A self-signed certificate with its key and another key (made by openssl for these tests).
const char* const Certificate = R"(-----BEGIN CERTIFICATE-----
MIIBfDCCASGgAwIBAgIUepBYj1W3WSwAVyi2NGSNn/72T20wCgYIKoZIzj0EAwIw
EjEQMA4GA1UEAwwHZml4dHVyZTAgFw0yNjEyMTgyMzAyMjFaGA8yMTI2MTEyNDIz
MDIyMVowEjEQMA4GA1UEAwwHZml4dHVyZTBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABG/frXwYCNj/NuHWYQMheMwALR6uPd+6PEkbdJaPjHHmbrD+F3E/BFHCQ9eT
JoLwBsejrP8t8Y0SeFS63Ns2jNejUzBRMB0GA1UdDgQWBBTW6kDzw1dywnWrVOsz
rq+BNW2yQTAfBgNVHSMEGDAWgBTW6kDzw1dywnWrVOszrq+BNW2yQTAPBgNVHRMB
Af8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQCccFkdCT0BxpOkPswGtl1P2rp1
rJPQolMNqXshq2LrvgIhANxGcSR6pxNTfZxMFYBhCI6Yn4ShseQK3heEpWl60NCk
-----END CERTIFICATE-----
)";
const char* const Key = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjSJeh/hARbZASPV9
8xnZc7sVCyGJ+EGCCI8Ap/LDy1ahRANCAARv3618GAjY/zbh1mEDIXjMAC0erj3f
ujxJG3SWj4xx5m6w/hdxPwRRwkPXkyaC8AbHo6z/LfGNEnhUutzbNozX
-----END PRIVATE KEY-----
)";
const char* const OtherKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgl04xoBr3n9JEpF8M
yVSDePQDr1dQn2AMLx4QpRalhlShRANCAAS/OGXch1r2FCZw8qb3tGnu2CflCMeJ
i/g2gvFR68MapPbMQnxBdW7JIte1HsEGCV028c485ZBQhMo9gUqmlnC7
-----END PRIVATE KEY-----
)";

class WebConfigFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qelsp-webconfig-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        Write("server.pem", Certificate);
        Write("server.key", Key);
        Write("other.key", OtherKey);
        Write("ca.pem", Certificate);
    }
    void TearDown() override { std::system(("rm -rf '" + m_Dir + "'").c_str()); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_Dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // The message of loading text, or "" when it loads.
    std::string ErrorOf(const std::string& text)
    {
        const std::string path = Write("web.yml", text);
        try
        {
            WebConfig::Load(path);
            return "";
        }
        catch (const WebConfig::Error& error)
        {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("web configuration file '" + path + "': ", 0), 0u) << message;
            return message;
        }
    }

    std::string m_Dir;
};

const std::string Tls = "tls_server_config:\n  cert_file: server.pem\n  key_file: server.key\n";

TEST_F(WebConfigFile, ReadsTheToolkitsKeys)
{
    const std::string path = Write("web.yml", Tls +
                                                  "  client_auth_type: RequireAndVerifyClientCert\n"
                                                  "  client_ca_file: " + m_Dir + "/ca.pem\n"
                                                  "  min_version: TLS13\n"
                                                  "basic_auth_users:\n  alice: " + AliceHash + "\n"
                                                  "http_server_config:\n  headers:\n"
                                                  "    x-frame-options: deny\n"
                                                  "    Strict-Transport-Security: max-age=31536000\n");
    const WebConfig config = WebConfig::Load(path);
    ASSERT_TRUE(config.tls);
    // Relative names from the file's folder, absolute ones as they are.
    EXPECT_EQ(config.tls->certificate, Certificate);
    EXPECT_EQ(config.tls->key, Key);
    EXPECT_EQ(config.tls->clientCa, Certificate);
    EXPECT_EQ(config.tls->clientAuth, WebConfig::ClientAuth::RequireAndVerifyClientCert);
    EXPECT_EQ(config.tls->priorities, "NORMAL:-VERS-ALL:+VERS-TLS1.3");
    ASSERT_EQ(config.users.size(), 1u);
    EXPECT_EQ(config.users[0], std::make_pair(std::string("alice"), std::string(AliceHash)));
    const decltype(config.headers) headers = {{"X-Frame-Options", "deny"},
                                              {"Strict-Transport-Security", "max-age=31536000"}};
    EXPECT_EQ(config.headers, headers);

    // Empty sections and an empty file: plain HTTP, nobody asked for a password. TLS 1.2 is
    // the toolkit's default minimum.
    EXPECT_EQ(ErrorOf(""), "");
    const WebConfig empty = WebConfig::Load(Write("empty.yml", "tls_server_config:\nbasic_auth_users:\n"));
    EXPECT_FALSE(empty.tls);
    EXPECT_TRUE(empty.users.empty());
    EXPECT_EQ(WebConfig::Load(Write("tls.yml", Tls)).tls->priorities, "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3");
}

TEST_F(WebConfigFile, RefusesNamingTheKey)
{
    const std::string deep = "a: " + std::string(20, '[') + std::string(20, ']') + "\n";
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"tls_server_confg:\n  cert_file: x\n", "tls_server_confg: unknown key"},
        {Tls + "  keyfile: x\n", "tls_server_config.keyfile: unknown key"},
        {Tls + "  max_version: TLS13\n", "tls_server_config.max_version: not supported"},
        {Tls + "  min_version: TLS14\n", "tls_server_config.min_version: 'TLS14' is none of TLS10, TLS11, TLS12, TLS13"},
        {Tls + "  client_auth_type: Always\n", "tls_server_config.client_auth_type: 'Always' is none of NoClientCert,"},
        {Tls + "  client_ca_file: ca.pem\n", "tls_server_config.client_ca_file: given without a client_auth_type"},
        {Tls + "  client_auth_type: VerifyClientCertIfGiven\n", "tls_server_config.client_ca_file: missing"},
        {"tls_server_config:\n  key_file: server.key\n", "tls_server_config.cert_file: missing"},
        {"tls_server_config:\n  cert_file: server.pem\n  key_file: absent.key\n",
         "tls_server_config.key_file: cannot open '" + m_Dir + "/absent.key'"},
        {"tls_server_config:\n  cert_file: .\n  key_file: server.key\n", "tls_server_config.cert_file: '" + m_Dir + "/.' is not a regular file"},
        {Tls + "  cert_file: again.pem\n", "'cert_file' is given twice"},
        {"tls_server_config:\n  cert_file: server.pem\n  key_file: other.key\n",
         "tls_server_config.cert_file: with key_file, not a PEM certificate and its private key"},
        {"tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n",
         "tls_server_config.cert_file: with key_file, not a PEM certificate"},
        {Tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: server.key\n",
         "tls_server_config.client_ca_file: no PEM certificate in it"},
        {Tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n", "tls_server_config.cipher_suites: 'TLS_AES_128_GCM_SHA256' is not"},
        // GnuTLS would offer ECDHE-RSA with AES-256-GCM too, which is not listed.
        {Tls + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384]\n",
         "tls_server_config.cipher_suites: GnuTLS chooses key exchange, cipher and MAC separately"},
        {Tls + "  cipher_suites: TLS_RSA_WITH_AES_128_CBC_SHA\n", "tls_server_config.cipher_suites: expected a list"},
        {"basic_auth_users:\n  alice: correct horse\n", "basic_auth_users.alice: not a bcrypt hash"},
        {"basic_auth_users:\n  'al:ice': " + std::string(AliceHash) + "\n", "basic_auth_users.al:ice: a user name must"},
        {"basic_auth_users: [alice]\n", "basic_auth_users: expected a mapping"},
        {"http_server_config:\n  headers:\n    Server: qelsp\n", "http_server_config.headers.Server: this header cannot be configured"},
        {"http_server_config:\n  headers:\n    X-Frame-Options: allow-from x\n", "X-Frame-Options: 'allow-from x' is not a value"},
        {"http_server_config:\n  headers:\n    X-XSS-Protection: \"1\\r\\nSet-Cookie: a=b\"\n", "X-XSS-Protection: '1"},
        {"http_server_config:\n  http2: false\n", "http_server_config.http2: not supported"},
        {"- tls_server_config\n", "expected a mapping"},
        {"basic_auth_users: {alice: [\n", "line "},
        {"a: 1\n---\nb: 2\n", "more than one document"},
        {"x: &anchor 1\n", "tags and anchors are not read here"},
        {deep, "nested deeper than 16"},
    };
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(c.text).find(c.expected), std::string::npos) << c.text << "\ngave: " << ErrorOf(c.text);
}

TEST_F(WebConfigFile, RefusesFilesThatAreNoConfiguration)
{
    const std::string big = Write("big.yml", "# " + std::string(65 * 1024, 'x') + "\n");
    const std::string missing = m_Dir + "/missing.yml";
    const struct
    {
        std::string path;
        std::string expected;
    } cases[] = {
        {m_Dir, "is not a regular file"},
        {big, "is larger than 65536 bytes"},
        {missing, "cannot open '" + missing + "': No such file or directory"},
        {"/dev/zero", "is not a regular file"},
    };
    for (const auto& c : cases)
    {
        try
        {
            WebConfig::Load(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        }
        catch (const WebConfig::Error& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

TEST(TlsPriorities, CipherSuitesAsGnuTlsOffersThem)
{
    using V = qelsp::TlsPriorities::Version;
    std::string problem;
    // Two suites that share their parts but for the cipher: GnuTLS offers exactly these.
    EXPECT_EQ(qelsp::TlsPriorities::Make(
                  V::Tls10, {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"}, problem),
              "NORMAL:-VERS-ALL:+VERS-TLS1.0:+VERS-TLS1.1:+VERS-TLS1.2:+VERS-TLS1.3:-KX-ALL:-CIPHER-ALL:-MAC-ALL"
              ":+ECDHE-RSA:+AES-128-GCM:+AEAD:+AES-256-GCM");
    EXPECT_EQ(problem, "");
    // TLS 1.3 only: the list (of TLS 1.2 suites) is checked, then has nothing to choose.
    EXPECT_EQ(qelsp::TlsPriorities::Make(V::Tls13, {"TLS_RSA_WITH_AES_128_CBC_SHA"}, problem),
              "NORMAL:-VERS-ALL:+VERS-TLS1.3");
    EXPECT_EQ(qelsp::TlsPriorities::Make(V::Tls13, {"TLS_RSA_WITH_RC4_128_SHA"}, problem), "");
    EXPECT_NE(problem.find("TLS_RSA_WITH_RC4_128_SHA"), std::string::npos);
}

TEST(BasicAuth, AdmitsOnlyAUsersOwnPassword)
{
    const qelsp::BasicAuth auth({{"alice", AliceHash}, {"bob", "$2b$04$notahashatallnotahashatallnotahashatallnotahashatallxx"}});
    EXPECT_TRUE(auth.Required());
    EXPECT_TRUE(auth.Admits("alice", "correct horse"));
    const struct
    {
        const char* user;
        std::string password;
    } refused[] = {
        {"alice", "correct hors"},
        {"alice", "correct horse "},
        {"alice", std::string("correct horse\0x", 15)},  // crypt would stop at the NUL
        {"alice", ""},
        {"Alice", "correct horse"},
        {"mallory", "correct horse"},
        {"bob", "anything"},  // a hash crypt cannot use refuses rather than admits
    };
    for (const auto& r : refused)
        EXPECT_FALSE(auth.Admits(r.user, r.password)) << r.user << ":" << r.password;
    EXPECT_FALSE(qelsp::BasicAuth({}).Required());
}

TEST(HttpServerWebConfig, AsksForAUserAndSendsTheHeaders)
{
    WebConfig web;
    web.users = {{"alice", AliceHash}};
    web.headers = {{"X-Content-Type-Options", "nosniff"}};
    const int socket = qelsp::OpenListeningSocket(qelsp::ListenAddress::Parse("127.0.0.1:0"));
    const std::string bound = qelsp::BoundAddress(socket);
    const unsigned port = static_cast<unsigned>(std::stoul(bound.substr(bound.rfind(':') + 1)));
    qelsp::HttpServer server(
        socket, [](const std::string&, const qelsp::HttpServer::Query&) { return qelsp::HttpReply{200, "text/plain", "served\n"}; }, {}, web);

    const auto get = [port](const std::string& authorization) {
        return ParseResponse(Exchange(port, "GET /metrics HTTP/1.1\r\nHost: t\r\n" + authorization +
                                                "Connection: close\r\n\r\n"));
    };
    const struct
    {
        const char* authorization;
        int status;
    } cases[] = {
        {"Authorization: Basic YWxpY2U6Y29ycmVjdCBob3JzZQ==\r\n", 200},  // alice:correct horse
        {"", 401},
        {"Authorization: Basic YWxpY2U6d3Jvbmc=\r\n", 401},                  // alice:wrong
        {"Authorization: Basic bWFsbG9yeTpjb3JyZWN0IGhvcnNl\r\n", 401},      // mallory:correct horse
        {"Authorization: Basic YWxpY2U6Y29ycmVjdCBob3JzZXg=\r\n", 401},      // alice:correct horsex
        {"Authorization: Basic !!!!\r\n", 401},
        {"Authorization: Bearer YWxpY2U6Y29ycmVjdCBob3JzZQ==\r\n", 401},
    };
    for (const auto& c : cases)
    {
        const HttpResponse response = get(c.authorization);
        EXPECT_EQ(response.status, c.status) << c.authorization;
        EXPECT_NE(response.headers.find("X-Content-Type-Options: nosniff"), std::string::npos) << response.headers;
        EXPECT_EQ(response.body, c.status == 200 ? "served\n" : "Unauthorized\n");
        EXPECT_EQ(response.headers.find("WWW-Authenticate: Basic") != std::string::npos, c.status == 401)
            << response.headers;
    }
}
}
