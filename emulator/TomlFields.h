#ifndef QEL_EMU_TOMLFIELDS_H
#define QEL_EMU_TOMLFIELDS_H

// Checked reading of the TOML files that describe terminals and scenarios. Every fault throws
// EmulatorError with the file, line and column of the offending value.

#include <toml.hpp>

#include <initializer_list>
#include <optional>
#include <string>

namespace qel::emu::tomlfields {

toml::value Parse(const std::string& text, const std::string& origin);

[[noreturn]] void Fail(const toml::value& where, const std::string& message);

const toml::value* Find(const toml::value& table, const std::string& key);
const toml::value& RequireTable(const toml::value& value, const std::string& what);
// A person's typo must not silently turn into "not stated".
void RequireKnownKeys(const toml::value& table, std::initializer_list<const char*> known);
// The entries of an array of tables ([[key]]); none when the key is absent.
const toml::array& TableArray(const toml::value& root, const std::string& key);

std::string String(const toml::value& table, const std::string& key, const std::string& fallback);
std::optional<double> Number(const toml::value& table, const std::string& key);
long Integer(const toml::value& value, long lowest, long highest);
long Integer(const toml::value& table, const std::string& key, long lowest, long highest, long fallback);

}  // namespace qel::emu::tomlfields

#endif
