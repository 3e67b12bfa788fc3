#ifndef QEL_BROKER_NAMEDVALUES_H
#define QEL_BROKER_NAMEDVALUES_H

#include "qelbroker/Value.h"

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

namespace qel::broker {

// Properties, keys or context entries in the order they were first set. Names compare without
// regard to case, as CIM names do. Adding a name never moves the values already there (a
// provider may hold character data that points into them).
class NamedValues
{
public:
    using Entry = std::pair<std::string, Value>;

    // Replaces the value of a name already present, keeping its place; appends otherwise.
    void Set(const std::string& name, Value value);
    const Value* Find(const std::string& name) const;

    std::size_t Size() const { return m_Entries.size(); }
    const Entry& At(std::size_t index) const { return m_Entries.at(index); }
    std::deque<Entry>::const_iterator begin() const { return m_Entries.begin(); }
    std::deque<Entry>::const_iterator end() const { return m_Entries.end(); }

    bool operator==(const NamedValues& other) const;

private:
    std::deque<Entry> m_Entries;
};

}  // namespace qel::broker

#endif
