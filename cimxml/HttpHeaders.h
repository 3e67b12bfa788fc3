#ifndef QELSP_CIMXML_HTTPHEADERS_H
#define QELSP_CIMXML_HTTPHEADERS_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelsp::cimxml
{
// Header fields of one HTTP message, names compared without regard to letter case.
class HttpHeaders
{
public:
    void Add(std::string name, std::string value);
    // The first field of that name; nullptr when there is none.
    const std::string* Find(std::string_view name) const;
    // Adds "Name: value" as HTTP writes it (a line ending is dropped); false if it is no field.
    bool AddLine(std::string_view line);
    void Clear() { m_Fields.clear(); }

    const std::vector<std::pair<std::string, std::string>>& Fields() const { return m_Fields; }

private:
    std::vector<std::pair<std::string, std::string>> m_Fields;
};

// The media type of a Content-Type value, lower case, parameters dropped: "application/xml".
std::string MediaType(std::string_view contentType);
// True for the two media types CIM-XML messages travel as.
bool IsXmlMediaType(std::string_view contentType);
}

#endif
