/*
 * Keeps named values in the order their names were first set, found by a linear search that
 * ignores case.
 */
#include "qelbroker/NamedValues.h"

#include <strings.h>

namespace qel::broker {

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

void NamedValues::Set(const std::string& name, Value value)
{
    for (Entry& entry : m_Entries) {
        if (SameName(entry.first, name)) {
            // Only the value changes: setting ID after Id keeps the spelling Id and its position.
            entry.second = std::move(value);
            return;
        }
    }
    m_Entries.emplace_back(name, std::move(value));
}

const Value* NamedValues::Find(const std::string& name) const
{
    for (const Entry& entry : m_Entries) {
        if (SameName(entry.first, name)) {
            return &entry.second;
        }
    }
    return nullptr;
}

bool NamedValues::operator==(const NamedValues& other) const
{
    // Stricter than Find: the case of names and the order of entries count here.
    return m_Entries == other.m_Entries;
}

}  // namespace qel::broker
