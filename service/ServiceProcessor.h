#ifndef QEL_SERVICEPROCESSOR_H
#define QEL_SERVICEPROCESSOR_H

#include "DataCache.h"
#include "IOUnit.h"

#include <qelservice/Service.h>

struct CSMBios_Sensor;
struct CSMBios_TYPE128;

// Runs the library's start-up (driver, firmware tables, model, sensors and LEDs, polling) and
// then forwards the facade's calls to the cache or the I/O unit.
class CServiceProcessor
{
public:
    CServiceProcessor();
    virtual ~CServiceProcessor();

    CServiceProcessor(const CServiceProcessor&) = delete;
    CServiceProcessor& operator=(const CServiceProcessor&) = delete;

    // Runs once. A failed start-up leaves the driver open and the cache as far as it got, so a
    // later call refuses with the first failure's code instead of running the steps again.
    SERVICE_CODE Initialise();

    SERVICE_CODE EnumerateSensorHandles(CSensorHandleList& handles);
    SERVICE_CODE EnumerateLedHandles(CLedHandleList& handles);
    SERVICE_CODE GetSensorInformation(unsigned long handle, CSensorInformation& information);
    SERVICE_CODE GetLedInformation(unsigned long handle, CLedInformation& information);
    SERVICE_CODE ReadSensor(unsigned long handle, CSensorReading& reading);
    SERVICE_CODE ReadLed(unsigned long handle, CLedReading& reading);
    void RegisterSensorStateListener(ISensorStateListener* listener);
    void UnregisterSensorStateListener(ISensorStateListener* listener);

    // Turn one firmware record into its description and add it to the cache. The description
    // must be fresh: the possible states are appended to what it holds.
    void StoreSensorInformation(CSensorInformation& information, CSMBios_Sensor* record);
    void StoreLedInformation(CLedInformation& information, CSMBios_TYPE128* record);

private:
    SERVICE_CODE RunStartUp();

    // Written only by the thread running Initialise (under the facade's mutex); the forwarding
    // operations only print it.
    bool m_bInit = false;
    // Declared before the I/O unit, which keeps its address: constructed first, destroyed last.
    CDataCache m_DataCache;
    CIOUnit m_IOUnit;
    // The code of a failed start-up, SC_OK while none has failed. Same guard as m_bInit.
    SERVICE_CODE m_StartUpFailure = SC_OK;
};

#endif
