/*
 * Reads TOML text into checked C++ values. Parse produces the root value, and the readers look a
 * key up through Find, test its type or range and return the content. Syntax faults are rethrown
 * by Parse, while wrong keys, types and ranges end in Fail. An absent key is no fault here: the
 * caller gets a fallback, nullopt, a null pointer or an empty array.
 */
#include "TomlFields.h"

#include "EmulatorError.h"

#include <algorithm>
#include <sstream>

namespace qel::emu::tomlfields {

toml::value Parse(const std::string& text, const std::string& origin)
{
    std::istringstream stream(text);
    try
    {
        return toml::parse(stream, origin);
    }
    catch (const std::exception& error)
    {
        // Callers then have one exception type to catch; the parser's message is passed on whole.
        throw EmulatorError(error.what());
    }
}

void Fail(const toml::value& where, const std::string& message)
{
    throw EmulatorError(toml::format_error(message, where, "here"));
}

const toml::value* Find(const toml::value& table, const std::string& key)
{
    // The value must already be a table, so RequireTable comes first for values of unchecked type.
    // The returned pointer refers into this table and lasts no longer than it.
    const toml::table& entries = table.as_table();
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

const toml::value& RequireTable(const toml::value& value, const std::string& what)
{
    if (!value.is_table())
        Fail(value, what + " must be a table");
    return value;
}

void RequireKnownKeys(const toml::value& table, std::initializer_list<const char*> known)
{
    for (const auto& entry : table.as_table())
        if (std::none_of(known.begin(), known.end(), [&entry](const char* key) { return entry.first == key; }))
            Fail(entry.second, "unknown key \"" + entry.first + "\"");
}

const toml::array& TableArray(const toml::value& root, const std::string& key)
{
    // Static because the function returns a reference, which must outlive the call.
    static const toml::array none;
    const toml::value* list = Find(root, key);
    if (list == nullptr)
        return none;
    if (!list->is_array())
        Fail(*list, "write each entry as a [[" + key + "]] table");
    for (const toml::value& entry : list->as_array())
        RequireTable(entry, "a [[" + key + "]] entry");
    return list->as_array();
}

std::string String(const toml::value& table, const std::string& key, const std::string& fallback)
{
    const toml::value* value = Find(table, key);
    if (value == nullptr)
        return fallback;
    if (!value->is_string())
        Fail(*value, key + " must be a string");
    return value->as_string().str;
}

std::optional<double> Number(const toml::value& table, const std::string& key)
{
    const toml::value* value = Find(table, key);
    if (value == nullptr)
        return std::nullopt;
    // Whole numbers count too, so 5 and 5.0 both read as 5.0.
    if (value->is_integer())
        return static_cast<double>(value->as_integer());
    if (value->is_floating())
        return value->as_floating();
    Fail(*value, key + " must be a number");
}

long Integer(const toml::value& value, long lowest, long highest)
{
    // The type test comes first because as_integer throws on other types. Both bounds are
    // inclusive, and checking them before the cast keeps the value within long.
    if (!value.is_integer() || value.as_integer() < lowest || value.as_integer() > highest)
        Fail(value, "expected an integer from " + std::to_string(lowest) + " to " + std::to_string(highest));
    return static_cast<long>(value.as_integer());
}

long Integer(const toml::value& table, const std::string& key, long lowest, long highest, long fallback)
{
    const toml::value* value = Find(table, key);
    // The fallback is not held to the range, so a caller may pass a value outside it to mean
    // "absent".
    return value == nullptr ? fallback : Integer(*value, lowest, highest);
}

}  // namespace qel::emu::tomlfields
