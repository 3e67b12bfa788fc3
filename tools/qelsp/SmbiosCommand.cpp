#include "Commands.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "RawSmbios.h"
#include "TableReport.h"
#include "TableSource.h"

#include <iostream>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp smbios [--file TABLE]

Decodes the firmware's SMBIOS table the way the service library does at start-up and shows
what it finds, so that one can see why a terminal shows no sensors: the BIOS version and the
model it names, the management devices and which one is the service processor, each of its
sensors (index in the service processor's replies, description, limits, thresholds) and each
LED. It ends with the result the library's start-up would have on this table.

  --file TABLE   read the raw structure table from a file, such as
                 /sys/firmware/dmi/tables/DMI or a saved copy, instead of asking the driver
                 through /dev/qelsvcp
  --help         this text

Exit status: 0 when the library would start on this table; 1 when it would not (the last line
names the code and the reason) or the table cannot be read; 2 usage error.
)";
}

int RunSmbios(const std::vector<std::string>& args)
{
    const CommandLine line(args, {{"--file", true}});
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }

    CRawSmbios raw;
    std::string error;
    const std::optional<std::string> file = line.Value("--file");
    if (!(file ? ReadTableFromFile(*file, raw, error) : ReadTableFromDriver(raw, error)))
    {
        std::cerr << "qelsp smbios: " << error << std::endl;
        return ExitFailure;
    }
    TableReport report(raw, std::cout);
    return report.Run() == SC_OK ? ExitSuccess : ExitFailure;
}
}
