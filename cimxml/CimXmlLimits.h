#ifndef QELSP_CIMXML_CIMXMLLIMITS_H
#define QELSP_CIMXML_CIMXMLLIMITS_H

#include <cstddef>

namespace qelsp::cimxml
{
// Bounds on what a document from the network may make us hold. The defaults leave a wide margin
// over a terminal's answer (a few dozen instances of about thirty properties each) while keeping
// the memory a hostile peer can claim to a few tens of megabytes.
struct CimXmlLimits
{
    std::size_t maxDocumentBytes = 4u << 20;
    std::size_t maxDepth = 32;           // CIM-XML nests about 15 deep at most
    std::size_t maxElements = 100000;    // each costs some 64 bytes once parsed, its attributes 40
    std::size_t maxValueBytes = 64u << 10; // text of one element, value of one attribute
    std::size_t maxAttributes = 64;      // per element; CIM-XML uses at most six
    std::size_t maxInstances = 1024;
    std::size_t maxProperties = 512;     // per instance
    std::size_t maxArrayElements = 4096;
};
}

#endif
