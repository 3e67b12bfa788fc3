/*
 * Posts a CIM-XML request with libcurl and hands the reply, piece by piece as it arrives, to a
 * ResponseParser whose Finish makes the result. The URL is checked once, in the constructor; a
 * refusal is kept in m_UrlError and reported by Call. Call goes in a fixed order: setup checks,
 * credentials, headers, options, transfer, clearing of what the handle must not keep, and last the
 * mapping of the libcurl code to a CimFailure kind. The easy handle is made on first use and kept,
 * while the header list, parser and error buffer live for one call.
 */
#include "CimClient.h"

#include "Credentials.h"
#include "ResponseParser.h"

#include <curl/curl.h>

#include <optional>

namespace qelsp::cimxml
{
namespace
{
// A failure is kept as well: curl_global_init is not tried a second time, and later calls keep
// failing as Setup.
bool InitialiseCurl()
{
    // Once per process, before any handle; a function-local static makes it thread safe.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

// Gives an empty string both for a part the URL lacks and for a failure to read it. The text
// belongs to libcurl, so it is copied before curl_free.
std::string UrlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

// The URL to post to, or an empty string with the reason in error.
std::string CheckedUrl(const std::string& given, std::string& error)
{
    CURLU* url = curl_url();
    if (!url)
    {
        error = "out of memory";
        return {};
    }
    std::string result;
    // With flags 0 libcurl guesses no scheme, so a bare "localhost" is refused here rather than
    // taken as http. The URL handle is released below on each of these branches.
    if (curl_url_set(url, CURLUPART_URL, given.c_str(), 0) != CURLUE_OK)
        error = "not a URL: " + given;
    else if (const std::string scheme = UrlPart(url, CURLUPART_SCHEME); scheme != "http" && scheme != "https")
        error = "URL scheme must be http or https: " + given;
    else if (!UrlPart(url, CURLUPART_USER).empty() || !UrlPart(url, CURLUPART_PASSWORD).empty())
        error = "URL must not carry a user or password; give them in a credentials file";
    else
    {
        const std::string path = UrlPart(url, CURLUPART_PATH);
        if ((path.empty() || path == "/") && curl_url_set(url, CURLUPART_PATH, "/cimom", 0) != CURLUE_OK)
            error = "out of memory";
        else
            result = UrlPart(url, CURLUPART_URL);
    }
    curl_url_cleanup(url);
    return result;
}

// Returning less than was delivered makes libcurl stop with CURLE_WRITE_ERROR; that is how the
// parser ends a transfer early, and Call then asks Finish for the reason.
size_t OnBody(char* data, size_t size, size_t count, void* parser)
{
    return static_cast<ResponseParser*>(parser)->Body(data, size * count) ? size * count : 0;
}

// The line is not NUL-terminated, so its length goes along. Trailers after a chunked body come
// through here too.
size_t OnHeader(char* data, size_t size, size_t count, void* parser)
{
    static_cast<ResponseParser*>(parser)->Header(std::string_view(data, size * count));
    return size * count;
}

// Owns the header list. libcurl keeps just the pointer, so the object must outlive the transfer.
class HeaderList
{
public:
    ~HeaderList() { curl_slist_free_all(m_List); }
    bool Add(const std::string& line)
    {
        // A failed append returns null and leaves the old list intact, so m_List is replaced only
        // on success and the destructor can still free it.
        curl_slist* longer = curl_slist_append(m_List, line.c_str());
        if (longer)
            m_List = longer;
        return longer != nullptr;
    }
    curl_slist* Get() const { return m_List; }

private:
    curl_slist* m_List = nullptr;
};
}

// Defined here so that the header needs no libcurl. curl stays null until the first Call that gets
// as far as making it.
struct CimClient::Handle
{
    CURL* curl = nullptr;
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

CimClient::CimClient(CimClientOptions options) : m_Options(std::move(options)), m_Handle(std::make_unique<Handle>())
{
    // Reads from m_Options, since the options parameter has already been moved from.
    m_Url = CheckedUrl(m_Options.url, m_UrlError);
}

// Defaulted here, where Handle is complete, as unique_ptr needs in order to delete it.
CimClient::~CimClient() = default;

CimResult CimClient::Call(const CimRequest& request, const std::vector<PropertyRequirement>& required)
{
    return Call(request, required, m_Options.timeoutMs);
}

CimResult CimClient::Call(const CimRequest& request, const std::vector<PropertyRequirement>& required, long timeoutMs)
{
    if (m_Url.empty())
        return CimResult::Failed(CimFailure::Kind::Setup, 0, m_UrlError);
    if (!InitialiseCurl())
        return CimResult::Failed(CimFailure::Kind::Setup, 0, "libcurl could not be initialised");
    // After a failure the pointer is still null, so the next call tries again.
    if (!m_Handle->curl && !(m_Handle->curl = curl_easy_init()))
        return CimResult::Failed(CimFailure::Kind::Setup, 0, "libcurl could not make a handle");

    // Read at every call, so that a changed password needs no restart.
    std::string credentialsError;
    const std::optional<Credentials> credentials =
        m_Options.credentialsFile.empty() ? std::optional<Credentials>()
                                          : Credentials::Read(m_Options.credentialsFile, credentialsError);
    // The error text, not the empty optional, tells failure apart from a client configured without
    // credentials.
    if (!credentialsError.empty())
        return CimResult::Failed(CimFailure::Kind::Setup, 0, credentialsError);

    HeaderList headers;
    bool headersMade = headers.Add("Expect:"); // no 100-continue round trip before the body
    for (const auto& field : request.headers.Fields())
        headersMade = headersMade && headers.Add(field.first + ": " + field.second);
    if (!headersMade)
        return CimResult::Failed(CimFailure::Kind::Setup, 0, "out of memory");

    ResponseParser parser(request, m_Options.limits, required);
    char error[CURL_ERROR_SIZE] = "";
    CURL* curl = m_Handle->curl;
    // Drops options left from the previous call but keeps open connections, so each option needed
    // must be set again below.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, m_Url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The empty string, unlike an unset option, makes libcurl ignore http_proxy and similar
    // variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads of the
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // libcurl takes 0 as no limit, not as no time left, which matters to a caller passing the
    // remainder of a deadline.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host in the URL.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_Options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_Options.caFile.c_str());
    if (credentials)
    {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials->User().c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials->Password().c_str());
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qelservice-cimxml");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so request must stay unchanged until the transfer ends. The
    // size set next keeps libcurl from measuring it with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.Get());
    // Lets libcurl refuse a response by its announced length, before the body is read; that
    // arrives below as CURLE_FILESIZE_EXCEEDED.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_Options.limits.maxDocumentBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &parser);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &parser);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(curl);
    // Nothing set for this call may outlive it in the handle that stays.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");

    // A write error is the parser stopping the transfer; it says why.
    if (code == CURLE_OK || code == CURLE_WRITE_ERROR)
        return parser.Finish();
    if (code == CURLE_FILESIZE_EXCEEDED)
        return CimResult::Failed(CimFailure::Kind::Document, 0,
                      "response larger than " + std::to_string(m_Options.limits.maxDocumentBytes) + " bytes");
    // The general text for the code comes first, then the detail from the error buffer, which is
    // still empty if libcurl wrote none.
    std::string text = curl_easy_strerror(code);
    if (error[0] != '\0')
        text += std::string(": ") + error;
    return CimResult::Failed(CimFailure::Kind::Transport, static_cast<long>(code), text);
}
}
