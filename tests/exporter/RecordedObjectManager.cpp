/*
 * Replays recorded CIM-XML traffic to tests in two ways. A loopback HTTP server picks the recorded
 * LED or sensor body for a request, stamps it with the request's message ID and sends it, unless
 * the behaviour set at that moment calls for a stall, a close or an error. The static functions
 * need no server: they pass a recorded head and body straight to the response parser or export
 * reader and throw if it reports a failure.
 */
#include "RecordedObjectManager.h"
#include "support/ReadFile.h"

#include "ExportRequestReader.h"
#include "ResponseParser.h"
#include "ZebClasses.h"

#include <sstream>
#include <stdexcept>

namespace
{
// The value of the first MESSAGE ID="..." of a document.
std::string MessageId(const std::string& document)
{
    const std::string start = "<MESSAGE ID=\"";
    const size_t at = document.find(start);
    if (at == std::string::npos)
        return "";
    const size_t from = at + start.size();
    return document.substr(from, document.find('"', from) - from);
}

// Overwrites what stands between the quotes of the first MESSAGE ID, so a recorded answer carries
// the ID of the request it now serves. The document must contain that attribute.
std::string WithMessageId(std::string document, const std::string& id)
{
    const std::string start = "<MESSAGE ID=\"";
    const size_t from = document.find(start) + start.size();
    document.replace(from, document.find('"', from) - from, id);
    return document;
}

// Changes the first occurrence and throws if there is none, so a text is never returned unaltered
// in silence.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("recording lacks " + from);
    return text.replace(at, from.size(), to);
}
}

RecordedObjectManager::RecordedObjectManager(const std::string& directory)
    : m_Sensors(ReadFile(directory + "/enumerate-sensors.xml")), m_Leds(ReadFile(directory + "/enumerate-leds.xml")),
      m_Error(ReadFile(directory + "/enumerate-no-such-class.xml"))
{
    // The callback captures this and reads the recorded bodies, so they are loaded in the
    // initializer list before the server exists.
    m_Server = std::make_unique<LoopbackServer>([this](const std::string& request) { return Respond(request); }, 0);
}

std::optional<std::string> RecordedObjectManager::Respond(const std::string& request)
{
    ++m_Requests;
    if (request.find("CIMMethod: EnumerateInstances") == std::string::npos)
        ++m_SubscriptionRequests;
    // Anything that does not name the LED class is treated as a sensor request, subscription
    // requests included.
    const bool leds = request.find(qelsp::cimxml::ZebClasses::kLed) != std::string::npos;
    const std::string id = MessageId(request);
    switch (m_Behaviour.load())
    {
    case Behaviour::Answer:
        return LoopbackServer::CimXmlAnswer(WithMessageId(leds ? m_Leds : m_Sensors, id));
    case Behaviour::Stall:
        // No value means no answer at all, whereas the empty string of the next case closes the
        // connection.
        return std::nullopt;
    case Behaviour::Close:
        return std::string();
    case Behaviour::HttpError:
        return std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    case Behaviour::CimError:
        return LoopbackServer::CimXmlAnswer(WithMessageId(leds ? m_Error : m_Sensors, id));
    case Behaviour::BadDeviceId:
        // Only the sensor body is altered here; the LED answer stays as recorded.
        return LoopbackServer::CimXmlAnswer(WithMessageId(
            leds ? m_Leds : Replaced(m_Sensors, "<VALUE>00020000</VALUE>", "<VALUE>0002000x</VALUE>"), id));
    }
    return std::string();
}

std::vector<qelsp::cimxml::CimInstance> RecordedObjectManager::Instances(
    const std::string& directory, const std::string& answer, const std::vector<qelsp::cimxml::PropertyRequirement>& required)
{
    const std::string body = ReadFile(directory + "/" + answer + ".xml");
    qelsp::cimxml::CimRequest request;
    request.method = "EnumerateInstances";
    // The ID is taken from the recorded answer itself, so request and answer agree.
    request.messageId = MessageId(body);
    qelsp::cimxml::ResponseParser parser(request, qelsp::cimxml::CimXmlLimits{}, required);
    std::istringstream head(ReadFile(directory + "/" + answer + ".head"));
    for (std::string line; std::getline(head, line);)
        if (!line.empty())
            parser.Header(line + "\r\n");
    // An empty line ends an HTTP head, so it goes in once, after the last header and before the
    // body. The loop skips empty lines in the file so that none ends the head early.
    parser.Header("\r\n");
    parser.Body(body.data(), body.size());
    qelsp::cimxml::CimResult result = parser.Finish();
    if (!result.Ok())
        throw std::runtime_error(directory + "/" + answer + ": " + result.failure->Describe());
    return result.instances;
}

qelsp::cimxml::CimInstance RecordedObjectManager::Alert(const std::string& directory, const std::string& request)
{
    qelsp::cimxml::HttpHeaders headers;
    std::istringstream head(ReadFile(directory + "/" + request + ".head"));
    std::string line;
    std::getline(head, line);  // the request line
    while (std::getline(head, line))
        headers.AddLine(line);
    const qelsp::cimxml::ExportRequestReader reader(qelsp::cimxml::ZebClasses::kAlert,
                                                    qelsp::cimxml::ZebClasses::AlertRequirements(), {});
    const qelsp::cimxml::ExportReadResult read = reader.Read(headers, ReadFile(directory + "/" + request + ".xml"));
    if (read.rejection)
        throw std::runtime_error(directory + "/" + request + ": " + read.rejection->text);
    return read.request.indication;
}
