/*
 * Gives read access to a parsed pugixml tree and tells where in the source text an element stands.
 * Elements, child lists and iterators are small handles on the tree's nodes, and the names and
 * texts they return are views into it, not copies. Each handle passes its locator on to the
 * children it leads to. The locator turns an address within the document into line and column,
 * using the line starts recorded for it.
 */
#include "XmlElement.h"

#include "CimName.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>

namespace qelsp::cimxml
{
namespace
{
// Skips text, comments and other nodes that are no elements. When none is left it returns null,
// which is also what XmlChildren::end() holds, so iteration stops there.
pugi::xml_node_struct* ElementFrom(pugi::xml_node node)
{
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node.internal_object();
}
}

std::string XmlPosition::Describe() const
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(byte) + ")";
}

void XmlLocator::Reset(const char* document, std::size_t size)
{
    m_Document = document;
    m_Size = size;
    m_LineStarts.clear();
}

XmlPosition XmlLocator::At(std::size_t offset) const
{
    XmlPosition position;
    position.byte = offset;
    const auto after = std::upper_bound(m_LineStarts.begin(), m_LineStarts.end(), offset);
    // No line start at or before the offset: line and column stay 0 and only the byte is known.
    if (after == m_LineStarts.begin())
        return position;
    position.line = static_cast<unsigned long>(after - m_LineStarts.begin());
    position.column = static_cast<unsigned long>(offset - *(after - 1)) + 1;
    return position;
}

XmlPosition XmlLocator::At(const char* place) const
{
    // Compared as integers, since ordering pointers into different objects has no defined result.
    const auto address = reinterpret_cast<std::uintptr_t>(place);
    const auto start = reinterpret_cast<std::uintptr_t>(m_Document);
    return At(address >= start && address - start <= m_Size ? address - start : m_Size);
}

std::string_view XmlElement::Name() const
{
    return pugi::xml_node(m_Node).name();
}

bool XmlElement::Is(std::string_view name) const
{
    return NameIs(pugi::xml_node(m_Node).name(), name);
}

std::optional<std::string_view> XmlElement::Attribute(std::string_view attributeName) const
{
    for (pugi::xml_attribute attribute = pugi::xml_node(m_Node).first_attribute(); attribute;
         attribute = attribute.next_attribute())
        if (NameIs(attribute.name(), attributeName))
            return std::string_view(attribute.value());
    return std::nullopt;
}

// The value of the first text child, or "" when there is none.
std::string_view XmlElement::Text() const
{
    return pugi::xml_node(m_Node).child_value();
}

XmlChildren XmlElement::Children() const
{
    return XmlChildren(m_Node ? ElementFrom(pugi::xml_node(m_Node).first_child()) : nullptr, m_Locator);
}

XmlPosition XmlElement::Where() const
{
    if (!m_Node || !m_Locator)
        return {};
    // The name follows the "<" in the document itself; names are never moved.
    return m_Locator->At(pugi::xml_node(m_Node).name() - 1);
}

std::string XmlElement::Describe() const
{
    return std::string(Name()) + " at " + Where().Describe();
}

XmlChildren::Iterator& XmlChildren::Iterator::operator++()
{
    m_Node = ElementFrom(pugi::xml_node(m_Node).next_sibling());
    return *this;
}

// Walks the whole list on each call, so keep the result instead of asking again in a loop.
std::size_t XmlChildren::size() const
{
    std::size_t count = 0;
    for (Iterator at = begin(); at != end(); ++at)
        ++count;
    return count;
}

// Also walks from the front; to visit all children, iterate rather than index.
XmlElement XmlChildren::operator[](std::size_t index) const
{
    Iterator at = begin();
    for (; at != end() && index > 0; ++at)
        --index;
    return at != end() ? *at : XmlElement();
}
}
