#include "MhdDaemon.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstddef>
#include <vector>

namespace qelsp
{
namespace
{
// Threads of connections wait for their client, format text or parse a small body: a small
// stack will do.
const size_t ConnectionStackSize = 256 * 1024;

struct ClientCertificates
{
    gnutls_certificate_request_t request;
    bool verify;
};

// What GnuTLS is to ask of the client, and whether it checks what it gets, for each of the
// toolkit's client_auth_type.
ClientCertificates CertificatesFor(WebConfig::ClientAuth auth)
{
    switch (auth)
    {
    case WebConfig::ClientAuth::NoClientCert:
        break;
    case WebConfig::ClientAuth::RequestClientCert:
        return {GNUTLS_CERT_REQUEST, false};
    case WebConfig::ClientAuth::RequireAnyClientCert:
        return {GNUTLS_CERT_REQUIRE, false};
    case WebConfig::ClientAuth::VerifyClientCertIfGiven:
        return {GNUTLS_CERT_REQUEST, true};
    case WebConfig::ClientAuth::RequireAndVerifyClientCert:
        return {GNUTLS_CERT_REQUIRE, true};
    }
    return {GNUTLS_CERT_IGNORE, false};
}

// Called as a connection starts, before its handshake: sets what the session asks of the
// client. Verified certificates must be for client authentication (or name no purpose).
void OnConnection(void* tlsSettings, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (info == nullptr || info->tls_session == nullptr)
        return;
    const auto session = static_cast<gnutls_session_t>(info->tls_session);
    const ClientCertificates wanted = CertificatesFor(static_cast<const WebConfig::Tls*>(tlsSettings)->clientAuth);
    gnutls_certificate_server_set_request(session, wanted.request);
    if (!wanted.verify)
        return;
    // GnuTLS keeps the pointer, not a copy, until the handshake: static, and never written.
    static gnutls_typed_vdata_st purpose = {GNUTLS_DT_KEY_PURPOSE_OID,
                                            reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_CLIENT)), 0};
    gnutls_session_set_verify_cert2(session, &purpose, 1, 0);
}

// The daemon's TLS options, ending the array MHD_OPTION_ARRAY takes.
std::vector<MHD_OptionItem> TlsOptions(const WebConfig::Tls* tls)
{
    std::vector<MHD_OptionItem> items;
    if (tls != nullptr)
    {
        const auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, text(tls->certificate)});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, text(tls->key)});
        items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, text(tls->priorities)});
        if (!tls->clientCa.empty())
            items.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, text(tls->clientCa)});
        items.push_back({MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection),
                         const_cast<WebConfig::Tls*>(tls)});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    return items;
}
}

MHD_Daemon* StartMhdDaemon(int listeningSocket, MHD_AccessHandlerCallback answer, void* answerArgument,
                           MHD_LogCallback logger, void* loggerArgument, MHD_RequestCompletedCallback completed,
                           unsigned connections, unsigned timeoutSeconds, const MhdExtras& extras)
{
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                           MHD_USE_ITC | MHD_USE_ERROR_LOG | (extras.tls != nullptr ? MHD_USE_TLS : 0);
    std::vector<MHD_OptionItem> tlsOptions = TlsOptions(extras.tls);
    return MHD_start_daemon(flags, 0, extras.accept, extras.acceptArgument,
                            answer, answerArgument,
                            MHD_OPTION_EXTERNAL_LOGGER, logger, loggerArgument,
                            MHD_OPTION_NOTIFY_COMPLETED, completed, extras.completedArgument,
                            MHD_OPTION_NOTIFY_CONNECTION, extras.notifyConnection, extras.notifyArgument,
                            MHD_OPTION_URI_LOG_CALLBACK, extras.requestLine, extras.requestLineArgument,
                            MHD_OPTION_LISTEN_SOCKET, listeningSocket,
                            MHD_OPTION_CONNECTION_LIMIT, connections,
                            MHD_OPTION_PER_IP_CONNECTION_LIMIT, extras.connectionsPerAddress,
                            MHD_OPTION_STRICT_FOR_CLIENT, extras.strict ? 1 : 0,
                            MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds,
                            MHD_OPTION_THREAD_STACK_SIZE, ConnectionStackSize,
                            MHD_OPTION_ARRAY, tlsOptions.data(),
                            MHD_OPTION_END);
}
}
