#ifndef QELSP_EXPORTER_YAMLDOCUMENT_H
#define QELSP_EXPORTER_YAMLDOCUMENT_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qelsp
{
// A YAML document read by libyaml into mappings, sequences and scalars, bounded in size and depth
// so that no file, however made, exhausts the stack or the memory. Anchors, aliases and tags are
// refused: a configuration file has no need of them.
class YamlDocument
{
public:
    struct Node
    {
        enum class Kind
        {
            Null,  // an empty document or an empty value
            Scalar,
            Mapping,
            Sequence
        };
        Kind kind = Kind::Null;
        std::string scalar;
        std::vector<std::pair<std::string, Node>> entries;  // a mapping's, in file order
        std::vector<Node> items;                           // a sequence's
        unsigned line = 0;                                 // 1-based, where it starts
    };

    struct Error : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    static constexpr unsigned MaximumDepth = 16;

    // Throws Error: not YAML, more than one document, too deep, a duplicate key, an alias.
    static Node Parse(const std::string& text);
};
}

#endif
