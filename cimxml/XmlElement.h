#ifndef QELSP_CIMXML_XMLELEMENT_H
#define QELSP_CIMXML_XMLELEMENT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi
{
struct xml_node_struct;
}

namespace qelsp::cimxml
{
// Where something is in its document: line and column from 1, byte offset from 0.
struct XmlPosition
{
    unsigned long line = 0;
    unsigned long column = 0; // in bytes
    unsigned long byte = 0;

    std::string Describe() const; // "line 3, column 5 (byte 120)"
};

// Turns a place in a document held in memory into its position.
class XmlLocator
{
public:
    // Every line of `document` must be added, in order, by the offset where it starts.
    void Reset(const char* document, std::size_t size);
    void AddLineStart(std::size_t offset) { m_LineStarts.push_back(offset); }

    XmlPosition At(std::size_t offset) const;
    XmlPosition At(const char* place) const; // the document's end for a place outside it

private:
    const char* m_Document = nullptr;
    std::size_t m_Size = 0;
    std::vector<std::size_t> m_LineStarts;
};

class XmlChildren;

// One element of a document an XmlReader holds, valid as long as the reader. CIM-XML has no mixed
// content, so an element holds either text or child elements; white space between children is
// not kept. A default-made element stands for none: no name, attributes, text or children.
class XmlElement
{
public:
    XmlElement() = default;
    XmlElement(pugi::xml_node_struct* node, const XmlLocator* locator) : m_Node(node), m_Locator(locator) {}

    std::string_view Name() const;
    bool Is(std::string_view name) const; // Name() == name, without measuring the name first
    std::optional<std::string_view> Attribute(std::string_view attributeName) const;
    std::string_view Text() const;
    XmlChildren Children() const;
    XmlPosition Where() const;   // of its "<"
    std::string Describe() const; // "PROPERTY at line 3, ..."

private:
    pugi::xml_node_struct* m_Node = nullptr;
    const XmlLocator* m_Locator = nullptr;
};

// The child elements of an element, in document order.
class XmlChildren
{
public:
    class Iterator
    {
    public:
        Iterator(pugi::xml_node_struct* node, const XmlLocator* locator) : m_Node(node), m_Locator(locator) {}
        XmlElement operator*() const { return XmlElement(m_Node, m_Locator); }
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return m_Node != other.m_Node; }

    private:
        pugi::xml_node_struct* m_Node;
        const XmlLocator* m_Locator;
    };

    XmlChildren(pugi::xml_node_struct* first, const XmlLocator* locator) : m_First(first), m_Locator(locator) {}

    Iterator begin() const { return Iterator(m_First, m_Locator); }
    Iterator end() const { return Iterator(nullptr, m_Locator); }
    bool empty() const { return m_First == nullptr; }
    std::size_t size() const;
    XmlElement front() const { return XmlElement(m_First, m_Locator); }
    XmlElement operator[](std::size_t index) const; // a default-made element past the end

private:
    pugi::xml_node_struct* m_First;
    const XmlLocator* m_Locator;
};
}

#endif
