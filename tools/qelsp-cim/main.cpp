/*
 * Dispatches the command line to one of the commands in a table. main finds the entry for the
 * first word, and Run splits the remaining words into operands and options, checks the operand
 * count and calls the entry's function. The usage and help texts are built from the same table, so
 * a new entry shows up in the listing, the help and the dispatch together. A command line that
 * cannot be accepted travels as a UsageError up to main, which turns it into a message and the
 * usage status.
 */
#include "CimCommands.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "ProviderSession.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using qelsp::CommandLine;
using qelsp::OptionRule;
using qelsp::cim::ProviderSession;

struct Command
{
    const char* name;
    const char* operands;  // "CLASS NAME" as the usage line shows them
    // Must agree with the words in operands: Run checks this number but quotes that text in its
    // error message.
    size_t operandCount;
    const char* summary;
    const char* description;
    std::vector<OptionRule> options;  // besides those of every command
    const char* optionHelp;
    const char* exitStatus;
    // Run has checked the operand count before the call, so a command may index its operands up to
    // operandCount without testing again.
    int (*run)(const std::vector<std::string>& operands, const CommandLine& line);
};

const char* const InstanceExitStatus =
    "Exit status: 0 success; 1 when the provider could not be loaded or the request failed (the\n"
    "message names the CMPI code and what to check); 2 usage error.\n";

// The order here is the order of the usage listing. Names must not exceed 17 characters, because
// PrintUsage subtracts their length from 17 as an unsigned number, and a longer name would wrap
// round to a huge padding length.
const std::vector<Command> Commands = {
    {"enumerate-names", "CLASS", 1, "list the object paths of a class's instances",
     "Lists the object path of every instance of CLASS (ZEB_SpNumericSensor or ZEB_LedAlarmDevice),\n"
     "one per line, in the provider's order. Nothing is read from the service processor.\n",
     {}, "", InstanceExitStatus, qelsp::cim::RunEnumerateNames},
    {"enumerate", "CLASS", 1, "print a class's instances in MOF, freshly read",
     "Prints every instance of CLASS (ZEB_SpNumericSensor or ZEB_LedAlarmDevice) in MOF syntax, each\n"
     "with the value the provider has just read from the service processor: CurrentReading and\n"
     "CurrentState for a sensor, AlarmState for an LED (1 off, 2 lit). Instances returned before\n"
     "a failure are printed as well.\n",
     {}, "", InstanceExitStatus, qelsp::cim::RunEnumerate},
    {"get", "CLASS NAME", 2, "print one instance in MOF, freshly read",
     "Prints the instance of CLASS whose key Name is NAME in MOF syntax, freshly read. The provider\n"
     "answers with the first instance whose Name begins with NAME; 'qelsp-cim enumerate-names\n"
     "CLASS' lists the names, such as \"CPU Fan(00020000)\".\n",
     {}, "", InstanceExitStatus, qelsp::cim::RunGet},
    {"watch", "", 0, "subscribe to sensor alerts and print each indication",
     "Subscribes to the indication class ZEB_SpNumericSensorAlert as an object manager does\n"
     "(authorises and activates a filter, enables indications) and prints each indication in MOF\n"
     "syntax as it arrives: the sensor's Name, its new CurrentState (\"Critical\" or \"Ok\") and the\n"
     "IndicationTime. Runs until interrupted (Ctrl-C, SIGINT or SIGTERM), or until one of these\n"
     "ends it; then disables indications, deactivates the filter and unloads the provider.\n",
     {{"--count", true}, {"--duration", true}},
     "  --count N        after N indications\n"
     "  --duration S     after S seconds (fractions allowed)\n",
     "Progress and the closing summary go to standard error; the indications alone to standard\n"
     "output.\n\n"
     "Exit status: 0 when N indications were seen, the time ran out without --count, or a signal\n"
     "ended the watch; 1 when the time ran out before N indications, or the provider could not be\n"
     "loaded or refused the subscription (the message names the CMPI code); 2 usage error.\n",
     qelsp::cim::RunWatch},
};

void PrintUsage(std::ostream& out)
{
    out << "Usage: qelsp-cim COMMAND [OPERANDS] [OPTIONS]\n\n"
           "Tries the CIM provider libqelsvcprov without an object manager: loads it by path as an\n"
           "object manager does, calls its instance or indication interface and prints what it\n"
           "returns in MOF syntax.\n\nCommands:\n";
    // Pads each name to 17 columns: "enumerate-names" has 15 characters and gets 2 spaces, "get"
    // gets 14.
    for (const Command& command : Commands)
        out << "  " << command.name << std::string(17 - std::strlen(command.name), ' ') << command.summary << "\n";
    out << "\n'qelsp-cim COMMAND --help' describes a command and its options. The provider's own\n"
           "diagnostic lines go to standard error; standard output holds the results alone.\n"
           "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

void PrintHelp(const Command& command)
{
    // The space before the operands is printed only if there are some, so watch reads "qelsp-cim
    // watch [OPTIONS]" with single spaces.
    std::cout << "Usage: qelsp-cim " << command.name << (*command.operands != '\0' ? " " : "")
              << command.operands << " [OPTIONS]\n\n"
              << command.description << "\nOptions:\n"
              << command.optionHelp
              << "  --provider PATH  the provider library to load; default:\n"
                 "                   "
              << ProviderSession::DefaultProviderPath()
              << "\n"
                 "  --namespace NS   the namespace of the requests; default: "
              << ProviderSession::DefaultNameSpace
              << "\n"
                 "  --help           this text\n\n"
              << command.exitStatus;
}

// Matches the whole name, not a prefix. The pointer leads into the constant table, so it stays
// valid while the program runs; null means there is no such command.
const Command* Find(const std::string& name)
{
    for (const Command& command : Commands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// Operands come first: the words before the first option.
std::vector<std::string> LeadingOperands(const std::vector<std::string>& args)
{
    std::vector<std::string> operands;
    for (const std::string& arg : args)
    {
        // Only the first character counts, so a lone "-" also ends the operands, while an empty
        // argument is taken as an operand.
        if (arg.compare(0, 1, "-") == 0)
            break;
        operands.push_back(arg);
    }
    return operands;
}

int Run(const Command& command, const std::vector<std::string>& args)
{
    const std::vector<std::string> operands = LeadingOperands(args);
    // A copy, so the command's own rules can be added to the shared ones for this run.
    std::vector<OptionRule> options = ProviderSession::Options();
    options.insert(options.end(), command.options.begin(), command.options.end());
    // The parser gets the words from the first option on: for "get A B --namespace N" the operands
    // are A and B, and parsing starts at --namespace.
    const CommandLine line(std::vector<std::string>(args.begin() + operands.size(), args.end()), options);
    // Answered before the operand count is checked, so "get --help" works without a class or name.
    if (line.Has("--help"))
    {
        PrintHelp(command);
        return qelsp::ExitSuccess;
    }
    if (operands.size() < command.operandCount)
        throw qelsp::UsageError(std::string("expects ") + command.operands);
    // The index picks the first surplus word: a command with one operand, given "A B", complains
    // about 'B'.
    if (operands.size() > command.operandCount)
        throw qelsp::UsageError("unexpected argument '" + operands[command.operandCount] + "'");
    return command.run(operands, line);
}
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A missing command is an error, so the usage text goes to standard error; when asked for, it
    // goes to standard output with a success status.
    if (args.empty())
    {
        PrintUsage(std::cerr);
        return qelsp::ExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        PrintUsage(std::cout);
        return qelsp::ExitSuccess;
    }
    const Command* command = Find(args[0]);
    if (command == nullptr)
    {
        std::cerr << "qelsp-cim: unknown command '" << args[0] << "'\n\n";
        PrintUsage(std::cerr);
        return qelsp::ExitUsage;
    }
    // Covers the command's own run as well as the parsing, so a UsageError thrown while a command
    // reads its option values is reported in the same way. Other exceptions are not caught here.
    try
    {
        return Run(*command, std::vector<std::string>(args.begin() + 1, args.end()));
    }
    catch (const qelsp::UsageError& error)
    {
        std::cerr << "qelsp-cim " << command->name << ": " << error.what() << "\nTry 'qelsp-cim " << command->name
                  << " --help'.\n";
        return qelsp::ExitUsage;
    }
}
