#ifndef QELSP_CIMXML_XMLREADER_H
#define QELSP_CIMXML_XMLREADER_H

#include "CimXmlLimits.h"
#include "XmlElement.h"

#include <cstddef>
#include <memory>
#include <string>

namespace pugi
{
class xml_node;
}

namespace qelsp::cimxml
{
// Reads one XML document, fed in pieces as they arrive and parsed once whole, within limits.
// Document type declarations are refused outright: CIM-XML needs none, and refusing them rules
// out entity expansion and anything fetched from elsewhere. The document must be UTF-8; only the
// predefined entities and character references are known.
class XmlReader
{
public:
    enum class Problem
    {
        None,
        NotWellFormed, // the XML itself is broken
        TooLarge,      // past maxDocumentBytes
        Refused,       // a document type declaration; too deep, too many elements, a value too
                       // long, text beside elements
    };

    explicit XmlReader(const CimXmlLimits& limits);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // False once the document is known to be bad or Finish() was called; later pieces are ignored.
    bool Feed(const char* data, std::size_t size);
    // True when one whole document was read; Root() is valid from then on, as long as the reader.
    // Called once.
    bool Finish();

    XmlElement Root() const { return m_Root; }
    Problem GetProblem() const { return m_Problem; }
    // What went wrong and where: "malformed XML: mismatched tag at line 3, column 7 (byte 52)".
    const std::string& Error() const { return m_Error; }

private:
    struct Document;
    struct Checker;

    bool ScanCharacters();
    bool Parse();
    bool CheckAttributes(pugi::xml_node element);
    // Replaces the references in the text at `text` (inside the buffer) by what they stand for,
    // writing from `to` on; returns past what was written, or nullptr after a failure.
    char* Unescape(const char* text, char* to);
    bool Fail(Problem problem, const std::string& what, const char* at);

    CimXmlLimits m_Limits;
    std::string m_Buffer; // the document; parsed in place, so the tree points into it
    std::unique_ptr<Document> m_Document;
    XmlLocator m_Locator;
    XmlElement m_Root;
    std::size_t m_Elements = 0;
    bool m_Finished = false;
    bool m_HasReferences = false; // whether any "&" is in the document, so any text to unescape
    Problem m_Problem = Problem::None;
    std::string m_Error;
};
}

#endif
