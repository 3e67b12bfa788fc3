#ifndef QELSP_CIMXML_CIMCLIENT_H
#define QELSP_CIMXML_CIMCLIENT_H

#include "CimRequest.h"
#include "CimResult.h"
#include "CimXmlLimits.h"
#include "PropertyRequirement.h"

#include <memory>
#include <string>
#include <vector>

namespace qelsp::cimxml
{
struct CimClientOptions
{
    // http:// or https:// with host and port; path /cimom when none is given. User and password
    // in the URL are refused: they belong in the credentials file.
    std::string url = "http://localhost:5988";
    long timeoutMs = 10000; // for the whole call, connecting included
    std::string credentialsFile; // "user:password"; empty for no authentication
    std::string caFile;          // certificates to check an https server against; empty: the system's
    CimXmlLimits limits;
};

// Posts CIM operation requests to one object manager over HTTP or HTTPS and reads the answers.
// The server's certificate and name are always checked on https; redirects are not followed;
// proxies from the environment are not used, since the object manager is the terminal's own.
// The connection is kept open between calls. One call at a time: the client is not shared
// between threads.
class CimClient
{
public:
    explicit CimClient(CimClientOptions options);
    ~CimClient();
    CimClient(const CimClient&) = delete;
    CimClient& operator=(const CimClient&) = delete;

    CimResult Call(const CimRequest& request, const std::vector<PropertyRequirement>& required = {});
    // The same, bounded by timeoutMs instead of the options' timeout: for a caller whose several
    // calls share one deadline.
    CimResult Call(const CimRequest& request, const std::vector<PropertyRequirement>& required, long timeoutMs);

    // The URL requests go to, after defaults were applied; empty when the URL was refused.
    const std::string& Url() const { return m_Url; }

private:
    struct Handle;

    CimClientOptions m_Options;
    std::string m_Url;
    std::string m_UrlError;
    std::unique_ptr<Handle> m_Handle;
};
}

#endif
