/*
 * Picks the subcommand named by the first argument and runs it with the remaining ones. One table
 * drives both the lookup and the usage text, so a new command needs only a row there and its run
 * function. The command's return value becomes the exit status, and a usage error thrown while it
 * runs is reported here.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "QuietLog.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct Command
{
    const char* name;
    const char* summary;
    // Gets the arguments after the command name and returns the process exit status.
    int (*run)(const std::vector<std::string>& args);
};

// Names may have at most ten characters, since PrintUsage subtracts their length from 10 without a
// sign; "watch" gets five blanks.
const Command Commands[] = {
    {"sensors", "list the sensors with readings, thresholds and states", qelsp::RunSensors},
    {"leds", "list the LEDs, lit or not", qelsp::RunLeds},
    {"watch", "print sensor state changes as they happen", qelsp::RunWatch},
    {"monitor", "sensors and LEDs, then state changes, in one session", qelsp::RunMonitor},
    {"smbios", "decode what start-up finds in the SMBIOS table", qelsp::RunSmbios},
    {"export", "write the metrics for node_exporter's textfile collector", qelsp::RunExport},
};

void PrintUsage(std::ostream& out)
{
    out << "Usage: qelsp COMMAND [OPTIONS]\n\n"
           "Shows the service processor of an Orvex point-of-sale terminal: its sensors, LEDs and\n"
           "alerts, through the service library.\n\nCommands:\n";
    for (const Command& command : Commands)
        out << "  " << command.name << std::string(10 - std::strlen(command.name), ' ') << command.summary << "\n";
    out << "\n'qelsp COMMAND --help' describes a command and its options.\n"
           "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

// Matches the whole name, case included; the result points into the static table, or is null for
// an unknown name.
const Command* Find(const std::string& name)
{
    for (const Command& command : Commands)
        if (name == command.name)
            return &command;
    return nullptr;
}
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
    {
        // A missing command is an error, so the usage goes to standard error; when asked for, it
        // goes to standard output with success.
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
        std::cerr << "qelsp: unknown command '" << args[0] << "'\n\n";
        PrintUsage(std::cerr);
        return qelsp::ExitUsage;
    }

    qelsp::StartLogQuietly();
    // Only UsageError is caught; other exceptions leave main.
    try
    {
        return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    catch (const qelsp::UsageError& error)
    {
        std::cerr << "qelsp " << command->name << ": " << error.what() << "\nTry 'qelsp " << command->name
                  << " --help'.\n";
        return qelsp::ExitUsage;
    }
}
