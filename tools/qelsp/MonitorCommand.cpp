/*
 * Prints the sensors and LEDs, watches for state changes and prints the sensors again, all through
 * one service session that the WatchSession provides. The stages run strictly in order, and each
 * starts only if the one before it succeeded. A failure becomes the exit status, and what was
 * printed up to then remains.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "LedTable.h"
#include "SensorTable.h"
#include "WatchSession.h"

#include <iostream>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp monitor [--count N] [--duration S]

One session with the service processor: prints the sensor table and the LED table (as
'qelsp sensors' and 'qelsp leds' do), then watches state changes (as 'qelsp watch' does), and
at the end prints the sensor table once more.

  --count N      stop watching after N state changes
  --duration S   stop watching after S seconds (fractions allowed)
  --help         this text

Without either it watches until interrupted (Ctrl-C, SIGINT or SIGTERM).

Exit status: as 'qelsp watch'.
)";

bool PrintSensors(ServiceSession& session)
{
    // Each call collects into a new vector, so the closing table is a new collection, not a repeat
    // of the first.
    std::vector<SensorRow> sensors;
    const SERVICE_CODE code = CollectSensors(session.Service(), sensors);
    // On failure no table is printed, though the caller has already written its heading.
    if (code != SC_OK)
    {
        session.Fail("cannot read the sensors", code);
        return false;
    }
    PrintSensorTable(std::cout, sensors);
    return true;
}

bool PrintLeds(ServiceSession& session)
{
    std::vector<LedRow> leds;
    const SERVICE_CODE code = CollectLeds(session.Service(), leds);
    if (code != SC_OK)
    {
        session.Fail("cannot read the LEDs", code);
        return false;
    }
    PrintLedTable(std::cout, leds);
    return true;
}
}

int RunMonitor(const std::vector<std::string>& args)
{
    const CommandLine line(args, {{"--count", true}, {"--duration", true}});
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }
    WatchOptions options;
    options.count = line.Count("--count");
    options.seconds = line.Seconds("--duration");

    WatchSession watch("monitor");
    ServiceSession& session = watch.Session();
    if (!session.Start())
        return ExitFailure;

    std::cout << "Sensors\n";
    if (!PrintSensors(session))
        return ExitFailure;
    std::cout << "\nLEDs\n";
    if (!PrintLeds(session))
        return ExitFailure;
    // endl flushes here, so a reader of a pipe gets both tables before a watch that may last
    // indefinitely.
    std::cout << "\nState changes" << std::endl;
    const int status = watch.Watch(options, std::cout);
    // Any status but success skips the closing table and is returned unchanged.
    if (status != ExitSuccess)
        return status;
    std::cout << "\nSensors now\n";
    return PrintSensors(session) ? ExitSuccess : ExitFailure;
}
}
