/*
 * Turns a command's arguments into a map from option name to text, checked against the options the
 * command allows, and hands the values out as text, counts or seconds. The constructor does all
 * the parsing and throws UsageError at the first argument it cannot accept. Numbers are checked
 * only when Count or Seconds is called, so a command has to ask for them before it starts work.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qelsp
{
namespace
{
// Also spelled out in Count's error message; change both together.
const unsigned long LargestCount = 1000000000UL;
const double LongestSeconds = 366.0 * 24 * 3600;
}

CommandLine::CommandLine(const std::vector<std::string>& args, const std::vector<OptionRule>& options)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help")
        {
            Store("--help", "");
            continue;
        }
        if (arg.compare(0, 2, "--") != 0)
            throw UsageError("unexpected argument '" + arg + "'");

        // Split at the first '=', so later ones stay in the value. "--count=5" gives "--count" and
        // "5"; without '=', substr(0, npos) is the whole argument.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionRule* option = Find(name, options);
        if (option == nullptr)
            throw UsageError("unknown option '" + name + "'");
        if (!option->takesValue)
        {
            if (equals != std::string::npos)
                throw UsageError("option '" + name + "' takes no value");
            Store(name, "");
        }
        else if (equals != std::string::npos)
            Store(name, arg.substr(equals + 1));
        else if (i + 1 < args.size())
            Store(name, args[++i]);
        else
            throw UsageError("option '" + name + "' needs a value");
    }
}

bool CommandLine::Has(const std::string& name) const
{
    return m_Given.count(name) != 0;
}

std::optional<std::string> CommandLine::Value(const std::string& name) const
{
    auto found = m_Given.find(name);
    if (found == m_Given.end())
        return std::nullopt;
    return found->second;
}

std::optional<unsigned long> CommandLine::Count(const std::string& name) const
{
    const std::optional<std::string> text = Value(name);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    // strtoul reports overflow through errno and does not reset it on success, so an old error
    // must be cleared first.
    errno = 0;
    const unsigned long count = std::strtoul(text->c_str(), &end, 10);
    // strtoul would take "-1" and " 5"; a count is digits only.
    const bool digitsOnly = !text->empty() && text->find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || errno != 0 || *end != '\0' || count == 0 || count > LargestCount)
        throw UsageError("option '" + name + "' needs a whole number from 1 to 1000000000, not '" + *text + "'");
    return count;
}

std::optional<double> CommandLine::Seconds(const std::string& name) const
{
    const std::optional<std::string> text = Value(name);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    // Keeps out the signs, exponents, hex and "inf" that strtod accepts. "1.2.3" passes here, but
    // strtod stops at the second point and the check of *end refuses it.
    const bool digitsOnly = !text->empty() && text->find_first_not_of("0123456789.") == std::string::npos;
    if (!digitsOnly || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > LongestSeconds)
        throw UsageError("option '" + name + "' needs a number of seconds above 0, not '" + *text + "'");
    return seconds;
}

const OptionRule* CommandLine::Find(const std::string& name, const std::vector<OptionRule>& options) const
{
    for (const OptionRule& option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

void CommandLine::Store(const std::string& name, const std::string& value)
{
    // emplace keeps the first value and reports false for a repeat; only --help may be repeated.
    if (!m_Given.emplace(name, value).second && name != "--help")
        throw UsageError("option '" + name + "' given twice");
}
}
