#include "XmlWriter.h"

#include <stdexcept>

namespace qelsp::cimxml
{
namespace
{
// Length of the UTF-8 sequence at text[i] that XML 1.0 allows as a character, 0 if none.
std::size_t XmlCharLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= minimum[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                       code != 0xFFFE && code != 0xFFFF;
    return valid ? length : 0;
}
}

XmlWriter::XmlWriter() : m_Document("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n")
{
}

void XmlWriter::CheckText(std::string_view text, const char* field)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t length = XmlCharLength(text, i);
        if (length == 0)
            throw std::invalid_argument(std::string(field) + ": a character XML cannot carry at byte " +
                                        std::to_string(i));
        i += length;
    }
}

void XmlWriter::Escape(std::string_view text, bool inAttribute)
{
    for (char c : text)
    {
        switch (c)
        {
        case '&': m_Document += "&amp;"; break;
        case '<': m_Document += "&lt;"; break;
        case '>': m_Document += "&gt;"; break;
        case '"': m_Document += "&quot;"; break;
        // A parser turns a raw carriage return into a line feed, and in an attribute any raw
        // white space into a space; references keep them as they are.
        case '\r': m_Document += "&#13;"; break;
        case '\n': m_Document += inAttribute ? "&#10;" : "\n"; break;
        case '\t': m_Document += inAttribute ? "&#9;" : "\t"; break;
        default: m_Document += c; break;
        }
    }
}

void XmlWriter::EndStartTag()
{
    if (m_StartTagOpen)
        m_Document += '>';
    m_StartTagOpen = false;
}

XmlWriter& XmlWriter::Open(const char* name, Attributes attributes)
{
    EndStartTag();
    m_Document += '<';
    m_Document += name;
    for (const auto& attribute : attributes)
    {
        CheckText(attribute.second, attribute.first);
        m_Document += ' ';
        m_Document += attribute.first;
        m_Document += "=\"";
        Escape(attribute.second, true);
        m_Document += '"';
    }
    m_Open.push_back(name);
    m_StartTagOpen = true;
    return *this;
}

XmlWriter& XmlWriter::Text(std::string_view text)
{
    CheckText(text, m_Open.empty() ? "text" : m_Open.back());
    EndStartTag();
    Escape(text, false);
    return *this;
}

XmlWriter& XmlWriter::Close()
{
    if (m_StartTagOpen)
        m_Document += "/>";
    else
        m_Document += std::string("</") + m_Open.back() + ">";
    m_StartTagOpen = false;
    m_Open.pop_back();
    return *this;
}

XmlWriter& XmlWriter::Leaf(const char* name, Attributes attributes, std::string_view text)
{
    return Open(name, attributes).Text(text).Close();
}

std::string XmlWriter::Finish()
{
    if (!m_Open.empty())
        throw std::logic_error(std::string("XmlWriter: element ") + m_Open.back() + " not closed");
    m_Document += '\n';
    return std::move(m_Document);
}
}
