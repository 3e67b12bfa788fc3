// A program built against the installed libqelservice only: its headers, and its library found
// through pkg-config or the CMake package. Without a terminal's driver the service does not
// start, so enumerating before Initialise must answer SC_NOT_INITIALISED and leave the list
// empty; that the call gets there shows the installed library resolves the facade's symbols.
#include <qelservice/Log.h>
#include <qelservice/Service.h>

#include <cstdio>

int main()
{
    Log(LOG_DEBUG, "consumer %d", 1);
    CService service;
    CSensorHandleList sensors;
    CLedHandleList leds;
    SERVICE_CODE const sensorCode = service.EnumerateSensorHandles(sensors);
    SERVICE_CODE const ledCode = service.EnumerateLedHandles(leds);
    std::printf("codes %u %u, handles %zu %zu\n", static_cast<unsigned>(sensorCode),
                static_cast<unsigned>(ledCode), sensors.size(), leds.size());
    return sensorCode == SC_NOT_INITIALISED && ledCode == SC_NOT_INITIALISED && sensors.empty() && leds.empty() ? 0 : 1;
}
