// Arbitrary bytes as what an object manager sends: the answer to one of our intrinsic method
// calls (fed to the streaming reader in pieces of any size) or an export request to our
// listener. Nothing may crash, read outside the input or leak, and whatever is read must be
// writable again: every value a document yields is one a request can carry unchanged. An
// enumeration's answer is also read with a property list, which must keep exactly the listed
// properties of what the whole read gives.
// The first byte chooses: low two bits the method answered (EnumerateInstances, CreateInstance,
// DeleteInstance) or 3 for an export request; the other six the piece size less one. For an
// export request, bit 2 set means the input starts with its header fields, one a line, up to an
// empty line (as an object manager sends them); otherwise the fields are those of a good export.
#include "ExportRequestReader.h"
#include "CimName.h"
#include "ExportResponse.h"
#include "RequestBuilder.h"
#include "ResponseParser.h"
#include "ZebClasses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qelsp::cimxml;

namespace
{
const char* const kMethods[] = {"EnumerateInstances", "CreateInstance", "DeleteInstance"};

// Writing back what was read: a value that cannot be written would be a reader fault.
void WriteBack(const CimResult& result)
{
    RequestBuilder builder;
    try
    {
        for (const CimInstance& instance : result.instances)
            builder.CreateInstance("root/interop", instance);
        for (const CimInstancePath& path : result.instanceNames)
            builder.DeleteInstance("root/interop", path);
    }
    catch (const std::invalid_argument&)
    {
        std::abort();
    }
}

CimResult Parse(const char* method, std::size_t pieceSize, const char* data, std::size_t size,
                const std::vector<std::string>& propertyList)
{
    CimRequest request;
    request.method = method;
    request.messageId = "1001";
    request.propertyList = propertyList;
    CimXmlLimits limits;
    limits.maxDocumentBytes = 1u << 20;
    ResponseParser parser(request, limits, ZebClasses::SensorRequirements());
    parser.Header("HTTP/1.1 200 OK\r\n");
    parser.Header("Content-Type: application/xml; charset=\"utf-8\"\r\n");
    parser.Header("\r\n");
    for (std::size_t at = 0; at < size; at += pieceSize)
        if (!parser.Body(data + at, std::min(pieceSize, size - at)))
            break;
    const CimResult result = parser.Finish();
    if (result.failure)
        (void)result.failure->Describe();
    return result;
}

// The properties an enumeration with a property list asks for: those required and one more.
const std::vector<std::string>& AskedFor()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const PropertyRequirement& requirement : ZebClasses::SensorRequirements())
            all.emplace_back(requirement.name);
        all.emplace_back("LowerThresholdCritical");
        return all;
    }();
    return names;
}

bool IsAskedFor(const std::string& name)
{
    for (const std::string& asked : AskedFor())
        if (CimNamesEqual(asked, name))
            return true;
    return false;
}

bool SameProperty(const CimProperty& a, const CimProperty& b)
{
    return a.name == b.name && a.type == b.type && a.isArray == b.isArray && a.isNull == b.isNull &&
           a.value == b.value && a.values == b.values && (a.reference == nullptr) == (b.reference == nullptr);
}

// What a read with the property list keeps of each instance: exactly the properties of the
// whole read that were asked for, in their order.
bool KeepsWhatWasAskedFor(const CimResult& whole, const CimResult& asked)
{
    if (!asked.Ok() || asked.instances.size() != whole.instances.size())
        return false;
    for (std::size_t i = 0; i < whole.instances.size(); ++i)
    {
        const CimInstance& all = whole.instances[i];
        const CimInstance& some = asked.instances[i];
        if (all.className != some.className || all.path.has_value() != some.path.has_value())
            return false;
        std::size_t next = 0;
        for (const CimProperty& property : all.properties)
            if (IsAskedFor(property.name))
                if (next >= some.properties.size() || !SameProperty(property, some.properties[next++]))
                    return false;
        if (next != some.properties.size())
            return false;
    }
    return true;
}

void ReadResponse(const char* method, std::size_t pieceSize, const char* data, std::size_t size)
{
    const CimResult whole = Parse(method, pieceSize, data, size, {});
    WriteBack(whole);
    if (method != kMethods[0])
        return;
    // The same answer read for the listed properties alone: whatever the whole read accepts,
    // this read accepts too, with the same values.
    const CimResult asked = Parse(method, pieceSize, data, size, AskedFor());
    WriteBack(asked);
    if (whole.Ok() && !KeepsWhatWasAskedFor(whole, asked))
        std::abort();
}

// The header lines at the input's start, up to an empty line; the body after it.
std::string_view ReadHeaderLines(std::string_view input, HttpHeaders& headers)
{
    while (!input.empty())
    {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty() || line == "\r")
            break;
        headers.AddLine(line);
    }
    return input;
}

void ReadExport(bool withHeaderLines, const char* data, std::size_t size)
{
    HttpHeaders headers;
    std::string_view body(data, size);
    if (withHeaderLines)
        body = ReadHeaderLines(body, headers);
    else
    {
        headers.Add("Content-Type", "application/xml");
        headers.Add("CIMExport", "MethodRequest");
        headers.Add("CIMExportMethod", "ExportIndication");
    }
    const ExportRequestReader reader(ZebClasses::kAlert, ZebClasses::AlertRequirements(), CimXmlLimits{});
    const ExportReadResult result = reader.Read(headers, body);
    const ExportResponse response = result.rejection ? ExportResponse::Rejected(*result.rejection)
                                                     : ExportResponse::Accepted(result.request.messageId);
    (void)response;
    if (!result.rejection)
    {
        CimResult asResult;
        asResult.instances.push_back(result.request.indication);
        WriteBack(asResult);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned choice = data[0] & 3u;
    const std::size_t pieceSize = (data[0] >> 2) + 1u;
    const char* document = reinterpret_cast<const char*>(data + 1);
    if (choice == 3)
        ReadExport((data[0] & 4u) != 0, document, size - 1);
    else
        ReadResponse(kMethods[choice], pieceSize, document, size - 1);
    return 0;
}
