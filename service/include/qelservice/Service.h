#ifndef QELSERVICE_SERVICE_H
#define QELSERVICE_SERVICE_H

// The boundary of the service library. The records below are passed between libqelservice and
// libqelsvcprov as they lie in memory, so both must be built from this one declaration.

#include <qelservice/Export.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// Result of every service operation. Fixed at 32 bits; 8 is never returned.
enum SERVICE_CODE : std::uint32_t
{
    SC_OK = 0,
    SC_NOT_INITIALISED = 1,
    SC_NO_SMBIOS = 2,
    SC_DISCOVERY_FAILED = 3,
    SC_SVCPROC_INIT_FAILED = 4,
    SC_NO_SERVICE_PROCESSOR = 5,
    SC_DRIVER_OPEN_FAILED = 6,
    SC_UNSUPPORTED_SYSTEM = 7,
    SC_INVALID_HANDLE = 9
};

// Static description of one sensor. A numeric field holding 0x80000000 (the no-value marker)
// means the firmware gave no value; consumers leave it out.
struct CSensorInformation
{
    std::int32_t Accuracy = 0;
    std::uint16_t BaseUnits = 0;
    std::string Description;
    std::uint32_t Hysteresis = 0;
    bool IsLinear = false;
    std::int32_t LowerThresholdCritical = 0;
    std::int32_t LowerThresholdFatal = 0;
    std::int32_t LowerThresholdNonCritical = 0;
    std::int32_t MaxReadable = 0;
    std::int32_t MinReadable = 0;
    std::int32_t NominalReading = 0;
    std::string OtherSensorTypeDescription;
    std::vector<std::string> PossibleStates;
    std::uint16_t RateUnits = 0;
    std::uint32_t Resolution = 0;
    std::uint16_t SensorType = 0;
    std::int32_t UnitModifier = 0;
    std::int32_t UpperThresholdCritical = 0;
    std::int32_t UpperThresholdFatal = 0;
    std::int32_t UpperThresholdNonCritical = 0;
};

// Current reading of one sensor.
struct CSensorReading
{
    std::int32_t CurrentReading = 0;
    std::string CurrentState;
};

// Static description of one LED.
struct CLedInformation
{
    std::uint16_t Urgency = 0;
    std::string Description;
    std::uint16_t BitMap = 0;
};

// Current state of one LED.
struct CLedReading
{
    bool IsOn = false;
};

// Two distinct types so that a sensor list cannot be handed where an LED list is wanted.
class CSensorHandleList : public std::list<unsigned long>
{
public:
    using std::list<unsigned long>::list;
};

class CLedHandleList : public std::list<unsigned long>
{
public:
    using std::list<unsigned long>::list;
};

// Told of every sensor state change an alert brings.
// - SensorStateChanged runs on the library's polling thread, once per state change, after the
//   cache holds the new state and reading, and without any lock that a CService operation takes:
//   a listener may call ReadSensor and the other operations from inside the call (but must not
//   destroy the CService there).
// - The state text is the listener's own copy, valid only during the call.
// - A listener registered twice is kept once; a null listener is ignored.
// - Once UnregisterSensorStateListener has returned, the listener is never called again; if a
//   call to it is under way on the polling thread, unregistering waits for that call to end, so
//   "unregister, then destroy" is safe. Hence a listener must not wait, inside its call, for a
//   lock that the unregistering thread holds while it unregisters.
// - Registering or unregistering from inside SensorStateChanged applies at once and does not
//   wait: a listener that unregisters itself finishes its call and is not called again; one
//   registered from inside a call is first told of the next state change.
class ISensorStateListener
{
public:
    virtual ~ISensorStateListener() {}
    virtual void SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading) = 0;
};

class CServiceProcessor;

class QEL_EXPORT CService
{
public:
    CService();
    ~CService();

    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    SERVICE_CODE Initialise();
    SERVICE_CODE EnumerateSensorHandles(CSensorHandleList& handles);
    SERVICE_CODE EnumerateLedHandles(CLedHandleList& handles);
    SERVICE_CODE GetSensorInformation(unsigned long handle, CSensorInformation& information);
    SERVICE_CODE GetLedInformation(unsigned long handle, CLedInformation& information);
    SERVICE_CODE ReadSensor(unsigned long handle, CSensorReading& reading);
    SERVICE_CODE ReadLed(unsigned long handle, CLedReading& reading);
    void RegisterSensorStateListener(ISensorStateListener* listener);
    void UnregisterSensorStateListener(ISensorStateListener* listener);

private:
    // Set once, under m_Mutex, after a successful start-up; read without the lock by every other
    // operation, hence atomic.
    std::atomic<bool> m_bInit;
    CServiceProcessor* m_pServiceProcessor;
    // Serialises Initialise only.
    pthread_mutex_t m_Mutex;
};

#endif
