#ifndef QELSP_PRESENTATION_COMMANDLINE_H
#define QELSP_PRESENTATION_COMMANDLINE_H

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelsp
{
// A command line the command cannot accept; the caller prints it and exits with ExitUsage.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct OptionRule
{
    std::string name;  // "--json"
    bool takesValue;   // "--count N" or "--count=N"
};

// The options of one command. Every command accepts --help (and -h); anything not listed, a
// positional argument, a missing value or an option given twice is a UsageError.
class CommandLine
{
public:
    CommandLine(const std::vector<std::string>& args, const std::vector<OptionRule>& options);

    bool Has(const std::string& name) const;
    // The option's value, or none when it was not given.
    std::optional<std::string> Value(const std::string& name) const;
    // A whole number from 1 to 1000000000.
    std::optional<unsigned long> Count(const std::string& name) const;
    // Seconds, fractions allowed, above 0 and at most a year.
    std::optional<double> Seconds(const std::string& name) const;

private:
    const OptionRule* Find(const std::string& name, const std::vector<OptionRule>& options) const;
    void Store(const std::string& name, const std::string& value);

    std::map<std::string, std::string> m_Given;
};
}

#endif
