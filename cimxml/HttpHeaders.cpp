/*
 * Keeps header fields in the order they were added and looks them up by name, and reduces a
 * Content-Type value to its media type for comparison.
 */
#include "HttpHeaders.h"

#include "CimName.h"

namespace qelsp::cimxml
{
namespace
{
std::string_view TrimSpace(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}
}

void HttpHeaders::Add(std::string name, std::string value)
{
    m_Fields.emplace_back(std::move(name), std::move(value));
}

const std::string* HttpHeaders::Find(std::string_view name) const
{
    // Add keeps duplicates, so for a repeated name the one added first wins.
    for (const auto& field : m_Fields)
        if (CimNamesEqual(field.first, name))
            return &field.second;
    return nullptr;
}

bool HttpHeaders::AddLine(std::string_view line)
{
    // Only the first colon separates, so "A: b:c" gives the value "b:c". A line such as "HTTP/1.1
    // 200 OK" has no colon and is refused.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    Add(std::string(TrimSpace(line.substr(0, colon))), std::string(TrimSpace(line.substr(colon + 1))));
    return true;
}

std::string MediaType(std::string_view contentType)
{
    // Without a semicolon find gives npos, and substr takes the whole text. "Text/XML;
    // charset=utf-8" becomes "text/xml".
    std::string type(TrimSpace(contentType.substr(0, contentType.find(';'))));
    for (char& c : type)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return type;
}

bool IsXmlMediaType(std::string_view contentType)
{
    const std::string type = MediaType(contentType);
    return type == "application/xml" || type == "text/xml";
}
}
