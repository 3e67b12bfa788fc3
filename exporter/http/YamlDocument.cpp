/*
 * Turns YAML text into a tree of nodes by pulling libyaml events one at a time. Parse checks the
 * stream and document framing, ReadNode turns one event into a node, and ReadCollection calls back
 * into ReadNode for the children, so the recursion follows the nesting of the text. They share one
 * reader that holds a single current event, so whatever is needed from an event must be taken
 * before the next is pulled.
 */
#include "YamlDocument.h"

#include <yaml.h>

#include <memory>

namespace qelsp
{
namespace
{
using Node = YamlDocument::Node;

// The parser and its current event, freed whatever way the reading ends.
class EventReader
{
public:
    explicit EventReader(const std::string& text)
    {
        if (!yaml_parser_initialize(&m_Parser))
            throw YamlDocument::Error("out of memory");
        // libyaml keeps a pointer to these bytes rather than a copy, so text must outlive the
        // reader.
        yaml_parser_set_input_string(&m_Parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventReader()
    {
        Release();
        yaml_parser_delete(&m_Parser);
    }
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    const yaml_event_t& Next()
    {
        Release();
        if (!yaml_parser_parse(&m_Parser, &m_Event))
        {
            const std::string problem = m_Parser.problem ? m_Parser.problem : "not YAML";
            throw YamlDocument::Error("line " + std::to_string(m_Parser.problem_mark.line + 1) + ": " + problem);
        }
        // Set only after a successful parse, so Release frees just the events that were delivered,
        // each once.
        m_bHeld = true;
        return m_Event;
    }

private:
    void Release()
    {
        if (m_bHeld)
            yaml_event_delete(&m_Event);
        m_bHeld = false;
    }

    yaml_parser_t m_Parser{};
    yaml_event_t m_Event{};
    bool m_bHeld = false;
};

std::string Where(const yaml_event_t& event)
{
    // libyaml counts lines from 0, messages from 1.
    return "line " + std::to_string(event.start_mark.line + 1) + ": ";
}

Node ReadNode(EventReader& reader, const yaml_event_t& first, unsigned depth);

// Reads the entries or items up to the end event of the collection that first opened.
void ReadCollection(EventReader& reader, Node& node, yaml_event_type_t end, unsigned depth)
{
    for (;;)
    {
        const yaml_event_t& event = reader.Next();
        if (event.type == end)
            return;
        if (node.kind == Node::Kind::Sequence)
        {
            node.items.push_back(ReadNode(reader, event, depth + 1));
            continue;
        }
        if (event.type != YAML_SCALAR_EVENT)
            throw YamlDocument::Error(Where(event) + "a key must be a plain name");
        // Copied now, because reading the value replaces the event that holds the key.
        const std::string key(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        for (const auto& entry : node.entries)
            if (entry.first == key)
                throw YamlDocument::Error(Where(event) + "'" + key + "' is given twice");
        Node value = ReadNode(reader, reader.Next(), depth + 1);
        node.entries.emplace_back(key, std::move(value));
    }
}

Node ReadNode(EventReader& reader, const yaml_event_t& event, unsigned depth)
{
    // The root is at depth 1 and each child one deeper, so 16 levels pass and a node at 17 is
    // refused, scalars included.
    if (depth > YamlDocument::MaximumDepth)
        throw YamlDocument::Error(Where(event) + "nested deeper than " + std::to_string(YamlDocument::MaximumDepth));
    Node node;
    node.line = static_cast<unsigned>(event.start_mark.line + 1);
    switch (event.type)
    {
    case YAML_SCALAR_EVENT:
        if (event.data.scalar.tag != nullptr || event.data.scalar.anchor != nullptr)
            throw YamlDocument::Error(Where(event) + "tags and anchors are not read here");
        // The text stays even for a null: a bare ~ gives kind Null with scalar "~", while a quoted
        // "null" or "" is a Scalar.
        node.scalar.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        // A plain empty or "~"/"null" value is YAML's null, as an unset key is.
        node.kind = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
                            (node.scalar.empty() || node.scalar == "~" || node.scalar == "null")
                        ? Node::Kind::Null
                        : Node::Kind::Scalar;
        return node;
    case YAML_MAPPING_START_EVENT:
        node.kind = Node::Kind::Mapping;
        ReadCollection(reader, node, YAML_MAPPING_END_EVENT, depth);
        return node;
    case YAML_SEQUENCE_START_EVENT:
        node.kind = Node::Kind::Sequence;
        ReadCollection(reader, node, YAML_SEQUENCE_END_EVENT, depth);
        return node;
    default:
        throw YamlDocument::Error(Where(event) + "aliases are not read here");
    }
}
}

Node YamlDocument::Parse(const std::string& text)
{
    EventReader reader(text);
    reader.Next();  // the stream's start
    Node document;
    const yaml_event_t* event = &reader.Next();
    if (event->type == YAML_STREAM_END_EVENT)
        return document;
    // Taken before the next pull, which overwrites what event points to.
    const unsigned line = static_cast<unsigned>(event->start_mark.line + 1);
    document = ReadNode(reader, reader.Next(), 1);
    // The || keeps the two pulls in order. For "a: 1", "---", "b: 2" the first gives the
    // document's end and the second another document's start, which is refused.
    if (reader.Next().type != YAML_DOCUMENT_END_EVENT || reader.Next().type != YAML_STREAM_END_EVENT)
        throw Error("line " + std::to_string(line) + ": more than one document");
    return document;
}
}
