#ifndef QELSP_CIMXML_XMLWRITER_H
#define QELSP_CIMXML_XMLWRITER_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelsp::cimxml
{
// Writes one UTF-8 XML document element by element; escapes every attribute value and text.
// Text that XML 1.0 cannot carry (invalid UTF-8, control characters other than tab, line feed
// and carriage return) throws std::invalid_argument naming the field, since it could only be sent
// altered.
class XmlWriter
{
public:
    using Attributes = std::initializer_list<std::pair<const char*, std::string_view>>;

    XmlWriter(); // starts with the XML declaration

    XmlWriter& Open(const char* name, Attributes attributes = {});
    XmlWriter& Text(std::string_view text);
    XmlWriter& Close();
    XmlWriter& Leaf(const char* name, Attributes attributes, std::string_view text); // Open, Text, Close

    // The document; every element must have been closed.
    std::string Finish();

    // Throws std::invalid_argument unless XML 1.0 can carry the text unchanged; field names it.
    static void CheckText(std::string_view text, const char* field);

private:
    void EndStartTag();
    void Escape(std::string_view text, bool inAttribute);

    std::string m_Document;
    std::vector<const char*> m_Open;
    bool m_StartTagOpen = false;
};
}

#endif
