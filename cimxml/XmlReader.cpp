#include "XmlReader.h"

#include <expat.h>

#include <climits>
#include <tuple>
#include <utility>

namespace qelsp::cimxml
{
struct XmlReader::Parser
{
    XML_Parser handle = nullptr;
    ~Parser()
    {
        if (handle)
            XML_ParserFree(handle);
    }
};

XmlReader::XmlReader(const CimXmlLimits& limits, Keep keep)
    : m_Limits(limits), m_Keep(std::move(keep)), m_Parser(std::make_unique<Parser>())
{
    m_Parser->handle = XML_ParserCreate(nullptr);
    if (!m_Parser->handle)
    {
        m_Problem = Problem::Refused;
        m_Error = "out of memory creating the XML parser";
        return;
    }
    XML_SetUserData(m_Parser->handle, this);
    XML_SetElementHandler(m_Parser->handle, &XmlReader::OnStart, &XmlReader::OnEnd);
    XML_SetCharacterDataHandler(m_Parser->handle, &XmlReader::OnText);
    XML_SetStartDoctypeDeclHandler(m_Parser->handle, &XmlReader::OnDoctype);
}

XmlReader::~XmlReader() = default;

bool XmlReader::Feed(const char* data, std::size_t size)
{
    if (m_Problem != Problem::None)
        return false;
    if (size > m_Limits.maxDocumentBytes - m_Bytes)
    {
        m_Problem = Problem::TooLarge;
        m_Error = "document larger than " + std::to_string(m_Limits.maxDocumentBytes) + " bytes";
        return false;
    }
    m_Bytes += size;
    // maxDocumentBytes may exceed what one call takes; hand the piece over in slices.
    while (size > 0)
    {
        const int slice = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        if (XML_Parse(m_Parser->handle, data, slice, XML_FALSE) != XML_STATUS_OK)
            return FailWithParserError();
        data += slice;
        size -= static_cast<std::size_t>(slice);
    }
    return true;
}

bool XmlReader::Finish()
{
    if (m_Problem != Problem::None)
        return false;
    if (XML_Parse(m_Parser->handle, "", 0, XML_TRUE) != XML_STATUS_OK)
        return FailWithParserError();
    return true;
}

bool XmlReader::FailWithParserError()
{
    // A handler that stopped the parser has already said why.
    if (m_Problem == Problem::None)
    {
        m_Problem = Problem::NotWellFormed;
        m_Error = std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(m_Parser->handle)) + " at " +
                  CurrentPosition().Describe();
    }
    return false;
}

XmlPosition XmlReader::CurrentPosition() const
{
    XmlPosition position;
    position.line = static_cast<unsigned long>(XML_GetCurrentLineNumber(m_Parser->handle));
    position.column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(m_Parser->handle)) + 1;
    const XML_Index byte = XML_GetCurrentByteIndex(m_Parser->handle);
    position.byte = byte < 0 ? 0 : static_cast<unsigned long>(byte);
    return position;
}

void XmlReader::Stop(Problem problem, const std::string& what, bool atCurrentPosition)
{
    m_Problem = problem;
    m_Error = atCurrentPosition ? what + " at " + CurrentPosition().Describe() : what;
    XML_StopParser(m_Parser->handle, XML_FALSE);
}

void XmlReader::OnStart(void* self, const char* name, const char** attributes)
{
    static_cast<XmlReader*>(self)->Start(name, attributes);
}

void XmlReader::OnEnd(void* self, const char*)
{
    static_cast<XmlReader*>(self)->End();
}

void XmlReader::OnText(void* self, const char* text, int length)
{
    static_cast<XmlReader*>(self)->Text(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void XmlReader::OnDoctype(void* self, const char*, const char*, const char*, int)
{
    static_cast<XmlReader*>(self)->Stop(Problem::Refused, "document type declarations are not accepted");
}

bool XmlReader::DropBlankText(XmlElement& element)
{
    for (char c : element.text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    element.text.clear();
    return true;
}

void XmlReader::Start(const char* name, const char** attributes)
{
    if (m_Problem != Problem::None)
        return;
    if (m_Open.size() + m_PassedOverDepth >= m_Limits.maxDepth)
        return Stop(Problem::Refused, "elements nested deeper than " + std::to_string(m_Limits.maxDepth));
    if (++m_Elements > m_Limits.maxElements)
        return Stop(Problem::Refused, "more than " + std::to_string(m_Limits.maxElements) + " elements");
    if (m_PassedOverDepth > 0)
    {
        ++m_PassedOverDepth;
        return;
    }

    XmlElement* element = &m_Root;
    if (!m_Open.empty())
    {
        OpenElement& parent = m_Open.back();
        if (!DropBlankText(*parent.element))
            return Stop(Problem::Refused, "text beside elements in " + parent.element->name);
        parent.hadChild = true;
        if (m_Keep && !m_Keep(*parent.element, name, attributes))
        {
            m_PassedOverDepth = 1;
            return;
        }
        parent.element->children.emplace_back();
        element = &parent.element->children.back();
    }
    element->name = name;
    element->where = CurrentPosition();
    std::size_t count = 0;
    while (attributes[2 * count] && attributes[2 * count + 1] && count < m_Limits.maxAttributes)
        ++count;
    element->attributes.reserve(count);
    for (const char** attribute = attributes; attribute[0] && attribute[1]; attribute += 2)
    {
        if (element->attributes.size() >= m_Limits.maxAttributes)
            return Stop(Problem::Refused, "more than " + std::to_string(m_Limits.maxAttributes) + " attributes");
        const std::size_t length = std::char_traits<char>::length(attribute[1]);
        if (length > m_Limits.maxValueBytes)
            return Stop(Problem::Refused, std::string("attribute ") + attribute[0] + " longer than " +
                                                std::to_string(m_Limits.maxValueBytes) + " bytes");
        element->attributes.emplace_back(std::piecewise_construct, std::forward_as_tuple(attribute[0]),
                                         std::forward_as_tuple(attribute[1], length));
    }
    m_Open.push_back({element, false});
}

void XmlReader::End()
{
    if (m_Problem != Problem::None)
        return;
    if (m_PassedOverDepth > 0)
    {
        --m_PassedOverDepth;
        return;
    }
    if (m_Open.empty())
        return;
    const OpenElement& open = m_Open.back();
    if (open.hadChild && !DropBlankText(*open.element))
        return Stop(Problem::Refused, "text beside elements in " + open.element->name);
    m_Open.pop_back();
}

void XmlReader::Text(const char* text, std::size_t length)
{
    if (m_Problem != Problem::None || m_PassedOverDepth > 0 || m_Open.empty())
        return;
    XmlElement& element = *m_Open.back().element;
    // Named by where the element starts: where the parser is depends on how the document was cut.
    if (length > m_Limits.maxValueBytes - element.text.size())
        return Stop(Problem::Refused, element.Describe() + ": text longer than " +
                                            std::to_string(m_Limits.maxValueBytes) + " bytes", false);
    element.text.append(text, length);
}
}
