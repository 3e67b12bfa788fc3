/*
 * Builds an object path from its namespace, class name and keys, and gives its text form and
 * equality.
 */
#include "qelbroker/PathRecord.h"

#include "qelbroker/MofPrinter.h"

#include <ostream>

namespace qel::broker {

PathRecord::PathRecord(std::string ns, std::string cls)
    : nameSpace(std::move(ns))
    , className(std::move(cls))
{
}

// Returns the object itself so that calls can be chained.
PathRecord& PathRecord::AddKey(const std::string& name, Value value)
{
    keys.Set(name, std::move(value));
    return *this;
}

// Without a host, namespace root/cimv2, class C and the keys A = 1 and B = "x" give
// root/cimv2:C.A=1,B="x". An empty host or namespace is left out together with its separators, and
// without keys the text ends at the class name.
std::string PathRecord::ToString() const
{
    std::string text;
    if (!host.empty()) {
        text += "//" + host + "/";
    }
    if (!nameSpace.empty()) {
        text += nameSpace + ":";
    }
    text += className;
    const char* separator = ".";
    for (const NamedValues::Entry& key : keys) {
        // Key values are written as MOF literals: strings quoted, with quotes and backslashes escaped.
        text += separator + key.first + "=" + MofPrinter::PrintValue(key.second);
        separator = ",";
    }
    return text;
}

bool PathRecord::operator==(const PathRecord& other) const
{
    return host == other.host && nameSpace == other.nameSpace && className == other.className && keys == other.keys;
}

std::ostream& operator<<(std::ostream& out, const PathRecord& path)
{
    return out << path.ToString();
}

}  // namespace qel::broker
