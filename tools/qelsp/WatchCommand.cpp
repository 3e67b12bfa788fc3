/*
 * Runs the watch subcommand: it turns the arguments into WatchOptions, starts a session and hands
 * over to its Watch loop, whose result becomes the exit status. Changes go to standard output, as
 * does the help text.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "WatchSession.h"

#include <iostream>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp watch [--count N] [--duration S] [--json]

Prints each sensor state change as the service processor reports it: local time, handle,
sensor, new state ("Critical" or "Ok") and the reading that came with it. Runs until
interrupted (Ctrl-C, SIGINT or SIGTERM), or until one of these ends it:

  --count N      after N state changes
  --duration S   after S seconds (fractions allowed)
  --json         one JSON object per line instead of text, with the keys of
                 'qelsp sensors --json' except "thresholds", plus
                   "time": local time, "2024-05-08T02:17:57.123+0200"
  --help         this text

Progress and the closing summary go to standard error; the changes alone to standard output.

Exit status: 0 when N changes were seen, the time ran out without --count, or a signal ended
the watch; 1 when the time ran out before N changes or the library failed (the message names
its code); 2 usage error.
)";
}

int RunWatch(const std::vector<std::string>& args)
{
    // The flag beside each name tells whether the option takes a value: --count and --duration do,
    // --json does not.
    const CommandLine line(args, {{"--count", true}, {"--duration", true}, {"--json", false}});
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }
    WatchOptions options;
    options.count = line.Count("--count");
    options.seconds = line.Seconds("--duration");
    options.json = line.Has("--json");

    // Built only after the options are parsed, so --help returns without creating a session.
    WatchSession watch("watch");
    // Watch uses the service at once, so a failed start has to end the command here.
    if (!watch.Session().Start())
        return ExitFailure;
    return watch.Watch(options, std::cout);
}
}
