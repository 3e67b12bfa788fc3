/*
 * Builds the document by appending to a single string, so calls must come in document order. A
 * start tag is left without its closing bracket until the next call shows whether anything
 * follows, which lets an element closed at once take the short empty form. The names of open
 * elements form a stack that supplies the end tags and shows at the end whether an element is
 * still open. Values and text are checked before they are escaped.
 */
#include "XmlWriter.h"

#include "XmlCharacters.h"

#include <stdexcept>

namespace qelsp::cimxml
{
XmlWriter::XmlWriter() : m_Document("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n")
{
}

void XmlWriter::CheckText(std::string_view text, const char* field)
{
    // The loop header does not advance: i moves by whole characters, so it is at the first byte of
    // one whenever it is reported.
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t length =
            XmlCharacterLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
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

// The name is written unchecked and its pointer is kept until Close, so it must be a valid XML
// name that lives that long.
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
    // Checked before anything is appended, so a throw leaves the document as it was.
    CheckText(text, m_Open.empty() ? "text" : m_Open.back());
    // Runs for empty text too, so a Leaf with empty text gets a separate end tag, not the short
    // form.
    EndStartTag();
    Escape(text, false);
    return *this;
}

// Needs an open element, as back() and pop_back() are undefined on an empty vector.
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

// Moves the document out, so this must be the last call on the writer.
std::string XmlWriter::Finish()
{
    if (!m_Open.empty())
        throw std::logic_error(std::string("XmlWriter: element ") + m_Open.back() + " not closed");
    m_Document += '\n';
    return std::move(m_Document);
}
}
