#include "XmlReader.h"

#include "XmlCharacters.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelsp::cimxml
{
namespace
{
// Entity references are left to Unescape, which knows only the predefined ones; comments and
// processing instructions are passed over.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol | pugi::parse_doctype;

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// True when any of the eight bytes is below 0x20 or above 0x7f: a control character, a line end
// or part of a multi-byte sequence, which need a closer look.
bool NeedsCloserLook(std::uint64_t bytes)
{
    const std::uint64_t high = kEveryByte * 0x80;
    return ((bytes & high) | ((bytes - kEveryByte * 0x20) & ~bytes & high)) != 0;
}

// How many of the eight bytes, all below 0x80, are "<".
unsigned CountTagOpenings(std::uint64_t bytes)
{
    const std::uint64_t low = kEveryByte * 0x7f;
    const std::uint64_t differs = bytes ^ (kEveryByte * '<');
    // 1 in each byte that is zero, exactly; the multiplication sums them into the top byte.
    const std::uint64_t zero = (~(((differs & low) + low) | differs | low)) >> 7;
    return static_cast<unsigned>((zero * kEveryByte) >> 56);
}

char* WriteUtf8(std::uint32_t code, char* to)
{
    if (code < 0x80)
        *to++ = static_cast<char>(code);
    else if (code < 0x800)
    {
        *to++ = static_cast<char>(0xc0 | (code >> 6));
        *to++ = static_cast<char>(0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        *to++ = static_cast<char>(0xe0 | (code >> 12));
        *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        *to++ = static_cast<char>(0x80 | (code & 0x3f));
    }
    else
    {
        *to++ = static_cast<char>(0xf0 | (code >> 18));
        *to++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        *to++ = static_cast<char>(0x80 | (code & 0x3f));
    }
    return to;
}

// "#65;" or "#x41;" after the "&": the code point, or nullopt; `end` is set past the ";".
std::optional<std::uint32_t> CharacterReference(const char* at, const char*& end)
{
    const bool hex = at[1] == 'x';
    const char* digit = at + (hex ? 2 : 1);
    std::uint32_t code = 0;
    const char* first = digit;
    for (;; ++digit)
    {
        const char c = *digit;
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            break;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        if (code > 0x10ffff)
            return std::nullopt;
    }
    if (digit == first || *digit != ';')
        return std::nullopt;
    end = digit + 1;
    return code;
}

struct PredefinedEntity
{
    const char* name; // with its ";"
    std::size_t length;
    char stands;
};

const PredefinedEntity kPredefined[] = {
    {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
};

// The first character of the text that is no white space; its end when there is none.
const char* FirstNonBlank(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    return text;
}

std::string ParseErrorText(const pugi::xml_parse_result& parsed, std::size_t size)
{
    // The parser reports a document cut short at its last byte, whatever it was in.
    if (size > 0 && parsed.offset >= 0 && static_cast<std::size_t>(parsed.offset) >= size - 1 &&
        parsed.status != pugi::status_no_document_element)
        return "document ends early";
    static const std::pair<pugi::xml_parse_status, const char*> kTexts[] = {
        {pugi::status_unrecognized_tag, "unknown markup"},
        {pugi::status_bad_pi, "bad XML declaration or processing instruction"},
        {pugi::status_bad_comment, "bad comment"},
        {pugi::status_bad_cdata, "bad CDATA section"},
        {pugi::status_bad_doctype, "bad document type declaration"},
        {pugi::status_bad_pcdata, "bad text"},
        {pugi::status_bad_start_element, "bad start tag"},
        {pugi::status_bad_attribute, "bad attribute"},
        {pugi::status_bad_end_element, "bad end tag"},
        {pugi::status_end_element_mismatch, "mismatched tag"},
        {pugi::status_no_document_element, "no element found"},
    };
    for (const auto& [status, text] : kTexts)
        if (parsed.status == status)
            return text;
    return parsed.description();
}

// Moves the text at `text` to `to`, no later in the same buffer; returns its end.
char* MoveText(const char* text, char* to)
{
    const std::size_t length = std::strlen(text);
    if (to != text)
    {
        std::memmove(to, text, length);
        to[length] = '\0';
    }
    return to + length;
}

// Whether a comment, CDATA section or processing instruction (other than the XML declaration
// that opens the document) may cut a text. The parser keeps white space alone only where it is
// all an element holds; beside these it may be part of a value, so it must then be kept all.
bool MayCutText(const char* begin, std::size_t size)
{
    const char* const declaration = size >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0 ? begin + 3 : begin;
    for (const char mark : {'!', '?'})
        for (const char* at = begin;
             (at = static_cast<const char*>(std::memchr(at, mark, size - static_cast<std::size_t>(at - begin))));
             ++at)
            if (at != begin && at[-1] == '<' && !(mark == '?' && at - 1 == declaration))
                return true;
    return false;
}
}

struct XmlReader::Document
{
    pugi::xml_document tree;
};

XmlReader::XmlReader(const CimXmlLimits& limits) : m_Limits(limits), m_Document(std::make_unique<Document>()) {}

XmlReader::~XmlReader() = default;

bool XmlReader::Feed(const char* data, std::size_t size)
{
    // Once finished, the tree points into the buffer, which must not move.
    if (m_Problem != Problem::None || m_Finished)
        return false;
    if (size > m_Limits.maxDocumentBytes - m_Buffer.size())
    {
        m_Problem = Problem::TooLarge;
        m_Error = "document larger than " + std::to_string(m_Limits.maxDocumentBytes) + " bytes";
        return false;
    }
    m_Buffer.append(data, size);
    return true;
}

bool XmlReader::Finish()
{
    if (m_Problem != Problem::None || m_Finished)
        return false;
    m_Finished = true;
    m_Locator.Reset(m_Buffer.data(), m_Buffer.size());
    return ScanCharacters() && Parse();
}

bool XmlReader::Fail(Problem problem, const std::string& what, const char* at)
{
    m_Problem = problem;
    m_Error = at ? what + " at " + m_Locator.At(at).Describe() : what;
    return false;
}

// Every character must be one XML allows, in UTF-8; notes where each line starts on the way.
bool XmlReader::ScanCharacters()
{
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(m_Buffer.data());
    const std::size_t size = m_Buffer.size();
    m_Locator.AddLineStart(0);
    std::size_t at = 0;
    std::size_t tags = 0; // "<" characters
    while (at < size)
    {
        std::size_t blockEnd = size;
        if (size - at >= 8)
        {
            std::uint64_t bytes;
            std::memcpy(&bytes, begin + at, sizeof bytes);
            if (!NeedsCloserLook(bytes))
            {
                tags += CountTagOpenings(bytes);
                at += 8;
                continue;
            }
            blockEnd = at + 8;
        }
        // A sequence may reach past the block; the next block then starts after it.
        while (at < blockEnd)
        {
            const unsigned char c = begin[at];
            if (c >= 0x20 && c < 0x80)
            {
                tags += c == '<';
                ++at;
            }
            else if (c == '\n' || c == '\r' || c == '\t')
            {
                ++at;
                if (c == '\n' || (c == '\r' && (at == size || begin[at] != '\n')))
                    m_Locator.AddLineStart(at);
            }
            else if (const std::size_t length = c >= 0x80 ? XmlCharacterLength(begin + at, size - at) : 0)
                at += length;
            else
                return Fail(Problem::NotWellFormed, "malformed XML: not a UTF-8 character XML allows",
                            m_Buffer.data() + at);
        }
    }
    m_HasReferences = m_Buffer.find('&') != std::string::npos;
    // The parsed tree costs tens of bytes a node whatever the node's size, so the element limit
    // is applied before parsing too: an element takes one or two tags.
    if (tags > 2 * m_Limits.maxElements + 16)
        return Fail(Problem::Refused, "more than " + std::to_string(m_Limits.maxElements) + " elements", nullptr);
    return true;
}

// One walk over every node, in document order, without recursion (the parser nests as deep as
// the document does): the limits, no text beside elements, and each element's text joined in
// place into its first piece (references, CDATA sections and comments may cut it), which is
// where it is read from.
struct XmlReader::Checker : pugi::xml_tree_walker
{
    // What is known of an open element from its children seen so far.
    struct Open
    {
        bool hasElement = false;
        const char* nonBlankText = nullptr; // where its first text that is no white space starts
        char* textStart = nullptr;          // its text, joined so far
        char* textEnd = nullptr;
    };

    explicit Checker(XmlReader& reader) : reader(reader), open(reader.m_Limits.maxDepth + 1) {}

    bool for_each(pugi::xml_node& node) override
    {
        const std::size_t level = static_cast<std::size_t>(depth());
        switch (node.type())
        {
        case pugi::node_element:
            return Element(node, level);
        case pugi::node_pcdata:
        case pugi::node_cdata:
            // The parser drops loose text outside the document element, but keeps CDATA sections.
            if (level == 0)
                return reader.Fail(Problem::NotWellFormed, "malformed XML: CDATA section outside the document element",
                                   node.value());
            return Text(node, open[level - 1]);
        case pugi::node_doctype:
            return reader.Fail(Problem::Refused, "document type declarations are not accepted", node.value());
        default:
            return true;
        }
    }

    bool Element(pugi::xml_node element, std::size_t level)
    {
        const char* const start = element.name() - 1;
        if (level == 0 && sawRoot)
            return reader.Fail(Problem::NotWellFormed, "malformed XML: a second document element", start);
        sawRoot = true;
        if (level + 1 > reader.m_Limits.maxDepth)
            return reader.Fail(Problem::Refused,
                               "elements nested deeper than " + std::to_string(reader.m_Limits.maxDepth), start);
        if (++reader.m_Elements > reader.m_Limits.maxElements)
            return reader.Fail(Problem::Refused, "more than " + std::to_string(reader.m_Limits.maxElements) + " elements",
                               start);
        if (level > 0)
        {
            Open& parent = open[level - 1];
            parent.hasElement = true;
            if (parent.nonBlankText)
                return TextBesideElements(element.parent(), parent.nonBlankText);
            if (parent.textStart)
                Blank(parent.textStart);
        }
        open[level] = Open();
        return reader.CheckAttributes(element);
    }

    bool Text(pugi::xml_node piece, Open& parent)
    {
        char* const text = const_cast<char*>(piece.value());
        const char* const nonBlank = FirstNonBlank(text);
        if (parent.hasElement)
            return *nonBlank == '\0' ? Blank(text) : TextBesideElements(piece.parent(), nonBlank);
        if (*nonBlank != '\0' && !parent.nonBlankText)
            parent.nonBlankText = nonBlank;
        if (!parent.textStart)
            parent.textStart = parent.textEnd = text;
        parent.textEnd = piece.type() == pugi::node_pcdata && reader.m_HasReferences
                             ? reader.Unescape(text, parent.textEnd)
                             : MoveText(text, parent.textEnd);
        if (!parent.textEnd)
            return false;
        if (static_cast<std::size_t>(parent.textEnd - parent.textStart) > reader.m_Limits.maxValueBytes)
        {
            const pugi::xml_node element = piece.parent();
            return reader.Fail(Problem::Refused, std::string(element.name()) + " at " +
                                                     reader.m_Locator.At(element.name() - 1).Describe() +
                                                     ": text longer than " +
                                                     std::to_string(reader.m_Limits.maxValueBytes) + " bytes",
                               nullptr);
        }
        return true;
    }

    // White space beside elements is no text of theirs.
    static bool Blank(char* text)
    {
        if (*text != '\0')
            *text = '\0';
        return true;
    }

    bool TextBesideElements(pugi::xml_node element, const char* text)
    {
        return reader.Fail(Problem::Refused, "text beside elements in " + std::string(element.name()), text);
    }

    XmlReader& reader;
    std::vector<Open> open; // by depth, of the elements open around the node being looked at
    bool sawRoot = false;
};

bool XmlReader::Parse()
{
    const unsigned options = kParseOptions | (MayCutText(m_Buffer.data(), m_Buffer.size()) ? pugi::parse_ws_pcdata
                                                                                             : pugi::parse_ws_pcdata_single);
    const pugi::xml_parse_result parsed =
        m_Document->tree.load_buffer_inplace(m_Buffer.data(), m_Buffer.size(), options, pugi::encoding_utf8);
    if (parsed.status == pugi::status_out_of_memory)
        return Fail(Problem::Refused, "out of memory reading the document", nullptr);
    if (!parsed)
        return Fail(Problem::NotWellFormed, "malformed XML: " + ParseErrorText(parsed, m_Buffer.size()),
                    m_Buffer.data() + (parsed.offset < 0 ? 0 : parsed.offset));
    Checker checker(*this);
    if (!m_Document->tree.traverse(checker))
        return false;
    m_Root = XmlElement(m_Document->tree.document_element().internal_object(), &m_Locator);
    return true;
}

bool XmlReader::CheckAttributes(pugi::xml_node element)
{
    const char* const start = element.name() - 1;
    std::size_t count = 0;
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute())
    {
        if (++count > m_Limits.maxAttributes)
            return Fail(Problem::Refused, "more than " + std::to_string(m_Limits.maxAttributes) + " attributes", start);
        const char* const name = attribute.name();
        if (count > 1)
            for (pugi::xml_attribute before = element.first_attribute(); before != attribute;
                 before = before.next_attribute())
                if (before.name()[0] == name[0] && std::strcmp(before.name(), name) == 0)
                    return Fail(Problem::NotWellFormed, std::string("malformed XML: duplicate attribute ") + name,
                                start);
        char* const value = const_cast<char*>(attribute.value());
        const char* const end = m_HasReferences ? Unescape(value, value) : value + std::strlen(value);
        if (!end)
            return false;
        if (static_cast<std::size_t>(end - value) > m_Limits.maxValueBytes)
            return Fail(Problem::Refused, std::string("attribute ") + name + " longer than " +
                                              std::to_string(m_Limits.maxValueBytes) + " bytes",
                        start);
    }
    return true;
}

char* XmlReader::Unescape(const char* text, char* to)
{
    for (;;)
    {
        const char* const reference = std::strchr(text, '&');
        const std::size_t plain = reference ? static_cast<std::size_t>(reference - text) : std::strlen(text);
        if (to != text)
            std::memmove(to, text, plain);
        to += plain;
        text += plain;
        if (*text == '\0')
        {
            if (to != text)
                *to = '\0';
            return to;
        }
        const char* end = nullptr;
        if (text[1] == '#')
        {
            const std::optional<std::uint32_t> code = CharacterReference(text + 1, end);
            if (!code || !IsXmlCharacter(*code))
            {
                Fail(Problem::NotWellFormed, "malformed XML: reference to invalid character number", text);
                return nullptr;
            }
            to = WriteUtf8(*code, to);
        }
        else
        {
            for (const PredefinedEntity& entity : kPredefined)
                if (std::strncmp(text + 1, entity.name, entity.length) == 0)
                {
                    *to++ = entity.stands;
                    end = text + 1 + entity.length;
                    break;
                }
            if (!end)
            {
                Fail(Problem::NotWellFormed, "malformed XML: undefined entity", text);
                return nullptr;
            }
        }
        text = end;
    }
}
}
