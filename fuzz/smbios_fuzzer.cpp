// Arbitrary bytes as the firmware's SMBIOS table: every length byte, string-set and cut-off
// structure must keep the walkers inside the table and reach no assertion.
//
// Not yet covered: turning the records into descriptions (CServiceProcessor's
// StoreSensorInformation / StoreLedInformation); add them here once they exist.
#include "SmbiosDiscovery.h"

#include "LogHandler.h"
#include "Logger.h"

#include <cstddef>
#include <cstdint>

namespace
{
class SilentLog : public LogHandler
{
public:
    void Log(LogRecord&) override {}
    _LOG_LEVEL GetLevel() override { return LOG_TRACE; }  // format every line, as a traced run would
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static SilentLog log;
    static LogHandler* const previous = Logger::SetHandlerForTesting(&log);
    (void)previous;
    volatile std::size_t touched = DiscoverSmbios(data, size);
    (void)touched;
    return 0;
}
