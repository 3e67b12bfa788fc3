#ifndef QELSP_CIMXML_XMLELEMENT_H
#define QELSP_CIMXML_XMLELEMENT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelsp::cimxml
{
// Where an element starts in its document: line and column from 1, byte offset from 0.
struct XmlPosition
{
    unsigned long line = 0;
    unsigned long column = 0;
    unsigned long byte = 0;

    std::string Describe() const; // "line 3, column 5 (byte 120)"
};

// One element of a parsed document. CIM-XML has no mixed content, so an element holds either
// text or child elements; white space between children is not kept.
struct XmlElement
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlElement> children;
    XmlPosition where;

    const std::string* Attribute(std::string_view attributeName) const; // nullptr when absent
    std::string Describe() const;                                  // "PROPERTY at line 3, ..."
};
}

#endif
