#ifndef QELSP_CIMXML_XMLREADER_H
#define QELSP_CIMXML_XMLREADER_H

#include "CimXmlLimits.h"
#include "XmlElement.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelsp::cimxml
{
// Reads one XML document, fed in pieces as they arrive, into a tree of elements, within limits.
// Document type declarations are refused outright: CIM-XML needs none, and refusing them rules
// out entity expansion and anything fetched from elsewhere.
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

    // Whether to keep an element, given the element it is in (its name, attributes and position
    // set) and its own name and attributes (expat's name/value pairs, ending in nullptr). An
    // element not kept is passed over with all it holds: the parser still checks it, and it
    // counts towards the depth and element limits, but nothing of it is held or looked at, so
    // none of the other limits apply to it.
    using Keep = std::function<bool(const XmlElement& parent, const char* name, const char** attributes)>;

    // Every element is kept unless keep is given.
    explicit XmlReader(const CimXmlLimits& limits, Keep keep = {});
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // False once the document is known to be bad; later pieces are ignored.
    bool Feed(const char* data, std::size_t size);
    // True when one whole document was read; Root() is valid from then on.
    bool Finish();

    const XmlElement& Root() const { return m_Root; }
    Problem GetProblem() const { return m_Problem; }
    // What went wrong and where: "not well-formed (invalid token) at line 3, column 7 (byte 52)".
    const std::string& Error() const { return m_Error; }

private:
    struct Parser;

    static void OnStart(void* self, const char* name, const char** attributes);
    static void OnEnd(void* self, const char* name);
    static void OnText(void* self, const char* text, int length);
    static void OnDoctype(void* self, const char*, const char*, const char*, int);

    void Start(const char* name, const char** attributes);
    void End();
    void Text(const char* text, std::size_t length);
    // Stops the parser with a problem found by a handler, by default at the parser's position.
    void Stop(Problem problem, const std::string& what, bool atCurrentPosition = true);
    bool FailWithParserError();
    XmlPosition CurrentPosition() const;
    bool DropBlankText(XmlElement& element);

    struct OpenElement
    {
        XmlElement* element;
        bool hadChild; // kept or passed over: text beside either is refused
    };

    CimXmlLimits m_Limits;
    Keep m_Keep;
    std::unique_ptr<Parser> m_Parser;
    XmlElement m_Root;
    // The open elements that are kept, outermost first. Only the innermost element's child
    // list grows, so pointers to the open ones stay valid.
    std::vector<OpenElement> m_Open;
    std::size_t m_PassedOverDepth = 0; // open elements inside one not kept, itself included
    std::size_t m_Bytes = 0;
    std::size_t m_Elements = 0;
    Problem m_Problem = Problem::None;
    std::string m_Error;
};
}

#endif
