/*
 * Lists the LEDs once, as a table or as JSON. RunLeds parses the options, starts a service
 * session, collects all the rows and only then prints, so a failed read leaves standard output
 * empty instead of holding half a table or broken JSON.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "JsonOutput.h"
#include "LedTable.h"
#include "ServiceSession.h"

#include <iostream>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp leds [--json]

Lists every diagnostic LED of the service processor, read now: handle, description, its bit in
the LED state word, and whether it is lit.

  --json   one JSON document instead of the table:
           {"leds": [{
              "handle":      "00040001"  eight hex digits, as the library's users print it
              "description": the firmware's text
              "bit_map":     the LED's bits in the LED state word (a number)
              "lit":         true or false
           }]}
  --help   this text

Exit status: 0 success, 1 the library failed (the message names its code), 2 usage error.
)";
}

int RunLeds(const std::vector<std::string>& args)
{
    const CommandLine line(args, {{"--json", false}});
    // Handled before the session exists, so the help text does not depend on the service library
    // starting.
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }

    ServiceSession session("leds");
    if (!session.Start())
        return ExitFailure;
    std::vector<LedRow> rows;
    const SERVICE_CODE code = CollectLeds(session.Service(), rows);
    // CollectLeds may have filled some rows before failing; they are dropped.
    if (code != SC_OK)
    {
        session.Fail("cannot read the LEDs", code);
        return ExitFailure;
    }
    // The JSON is indented by two spaces, and endl ends its last line.
    if (line.Has("--json"))
        std::cout << JsonText(LedsJson(rows), 2) << std::endl;
    else
        PrintLedTable(std::cout, rows);
    return ExitSuccess;
}
}
