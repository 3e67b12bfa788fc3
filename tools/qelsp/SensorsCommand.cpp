/*
 * Runs the sensors command: it starts the service library, reads all sensors, then prints them as
 * a table or as JSON. Nothing reaches standard output until CollectSensors has succeeded, so a
 * failure halfway leaves no partial table or cut-off JSON document for a script to trip over.
 * Failures of the library end in ExitFailure, with the message going through the session.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "JsonOutput.h"
#include "SensorTable.h"
#include "ServiceSession.h"

#include <iostream>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp sensors [--json]

Lists every sensor of the service processor, read now: handle, description, reading in its
unit, state ("Ok" or "Critical") and the thresholds the firmware gives, lowest first:
  LF  lower fatal (non-recoverable)   UNC  upper non-critical
  LC  lower critical                  UC   upper critical
  LNC lower non-critical              UF   upper fatal (non-recoverable)

  --json   one JSON document instead of the table:
           {"sensors": [{
              "handle":        "00010000"  eight hex digits, as the library's users print it
              "kind":          "voltage", "fan", "temperature" (or "other")
              "description":   the firmware's text
              "state":         "Ok" or "Critical"
              "unit":          "V", "RPM", "°C" (empty for an unknown unit)
              "base_units":    the CIM base-unit code (5 volts, 19 rpm, 2 degrees Celsius)
              "unit_modifier": power of ten of the library's integers (-3, 0, -1)
              "reading":       the reading as a number in "unit" (1.21)
              "reading_raw":   the library's integer (1210)
              "reading_text":  "1.210 V"
              "thresholds":    {"lower_fatal", "lower_critical", "lower_non_critical",
                                "upper_non_critical", "upper_critical", "upper_fatal"}:
                               numbers in "unit"; a threshold the firmware omits is absent
           }]}
  --help   this text

Exit status: 0 success, 1 the library failed (the message names its code), 2 usage error.
)";
}

int RunSensors(const std::vector<std::string>& args)
{
    const CommandLine line(args, {{"--json", false}});
    // Answered before the session exists, so the help text is available even where the library
    // cannot start.
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }

    ServiceSession session("sensors");
    // Start has already reported its failure, so a second message here would only repeat it.
    if (!session.Start())
        return ExitFailure;
    std::vector<SensorRow> rows;
    const SERVICE_CODE code = CollectSensors(session.Service(), rows);
    if (code != SC_OK)
    {
        // The rows gathered before the failing call are dropped: the command shows the full list
        // or none.
        session.Fail("cannot read the sensors", code);
        return ExitFailure;
    }
    if (line.Has("--json"))
        std::cout << JsonText(SensorsJson(rows), 2) << std::endl;
    else
        PrintSensorTable(std::cout, rows);
    return ExitSuccess;
}
}
