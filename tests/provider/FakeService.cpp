/*
 * Answers the CService operations from a script that a test loads, and records each operation by
 * name and, where it has one, by handle. The script, the call record and the one listener are
 * globals behind a single mutex, so different CService objects share them. Operations on a handle
 * go through AnswerFor, while the others take the lock themselves. Notify plays the service's part
 * and calls the registered listener.
 */
#include "FakeService.h"

#include <cstdio>
#include <mutex>

namespace
{
// Guards everything below. A listener is called without it, as the service library does.
std::mutex g_Lock;
fakeService::Script g_Script;
std::vector<std::string> g_Calls;
ISensorStateListener* g_pListener = nullptr;

// "ReadSensor" with handle 0x10000 becomes "ReadSensor(00010000)".
std::string Named(const char* operation, unsigned long handle)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s(%08lx)", operation, handle);
    return text;
}

// The pointer leads into the script's vector, so it holds good only under the lock and until the
// vector changes. With duplicate handles the first item wins.
template <class Item>
Item* Find(std::vector<Item>& items, unsigned long handle)
{
    for (Item& item : items)
        if (item.handle == handle)
            return &item;
    return nullptr;
}

// Calls `answer` on the scripted item, or answers SC_INVALID_HANDLE for an unknown one.
template <class Item, class Answer>
SERVICE_CODE AnswerFor(std::vector<Item> fakeService::Script::*items, const char* operation, unsigned long handle,
                     Answer answer)
{
    // `answer` runs with the lock held. The mutex is not recursive, so `answer` must not call back
    // into the fake.
    std::lock_guard<std::mutex> lock(g_Lock);
    // Recorded before the lookup, so a call with an unknown handle shows up as well.
    g_Calls.push_back(Named(operation, handle));
    Item* item = Find(g_Script.*items, handle);
    return item == nullptr ? SC_INVALID_HANDLE : answer(*item);
}
}

namespace fakeService
{
void Load(const Script& script)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Script = script;
    g_Calls.clear();
    g_pListener = nullptr;
}

void Modify(const std::function<void(Script&)>& change)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    // `change` runs under the lock and must not call Calls(), Load() or a CService operation.
    change(g_Script);
}

std::vector<std::string> Calls()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Calls;
}

bool Notify(unsigned long handle, const std::string& state, unsigned long reading)
{
    ISensorStateListener* listener;
    {
        // Just the pointer is copied under the lock, so the listener is free to call CService
        // operations in turn.
        std::lock_guard<std::mutex> lock(g_Lock);
        listener = g_pListener;
    }
    if (listener == nullptr)
        return false;
    std::string text = state;
    listener->SensorStateChanged(handle, text, reading);
    return true;
}
}

// The members get fixed starting values; the operations below work on the globals instead.
CService::CService() : m_bInit(false), m_pServiceProcessor(nullptr), m_Mutex() {}

CService::~CService() = default;

SERVICE_CODE CService::Initialise()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.push_back("Initialise");
    return g_Script.initialiseCode;
}

SERVICE_CODE CService::EnumerateSensorHandles(CSensorHandleList& handles)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.push_back("EnumerateSensorHandles");
    // On a failing code the caller's list is left as it was; on success the handles are appended
    // to it.
    if (g_Script.sensorHandlesCode == SC_OK)
        for (const fakeService::Sensor& sensor : g_Script.sensors)
            handles.push_back(sensor.handle);
    return g_Script.sensorHandlesCode;
}

SERVICE_CODE CService::EnumerateLedHandles(CLedHandleList& handles)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.push_back("EnumerateLedHandles");
    if (g_Script.ledHandlesCode == SC_OK)
        for (const fakeService::Led& led : g_Script.leds)
            handles.push_back(led.handle);
    return g_Script.ledHandlesCode;
}

SERVICE_CODE CService::GetSensorInformation(unsigned long handle, CSensorInformation& information)
{
    return AnswerFor(&fakeService::Script::sensors, "GetSensorInformation", handle, [&](fakeService::Sensor& sensor) {
        // The caller's object changes only on SC_OK, as in the three operations that follow.
        if (sensor.informationCode == SC_OK)
            information = sensor.information;
        return sensor.informationCode;
    });
}

SERVICE_CODE CService::GetLedInformation(unsigned long handle, CLedInformation& information)
{
    return AnswerFor(&fakeService::Script::leds, "GetLedInformation", handle, [&](fakeService::Led& led) {
        if (led.informationCode == SC_OK)
            information = led.information;
        return led.informationCode;
    });
}

SERVICE_CODE CService::ReadSensor(unsigned long handle, CSensorReading& reading)
{
    return AnswerFor(&fakeService::Script::sensors, "ReadSensor", handle, [&](fakeService::Sensor& sensor) {
        if (sensor.readCode == SC_OK)
            reading = sensor.reading;
        return sensor.readCode;
    });
}

SERVICE_CODE CService::ReadLed(unsigned long handle, CLedReading& reading)
{
    return AnswerFor(&fakeService::Script::leds, "ReadLed", handle, [&](fakeService::Led& led) {
        if (led.readCode == SC_OK)
            reading = led.reading;
        return led.readCode;
    });
}

void CService::RegisterSensorStateListener(ISensorStateListener* listener)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.push_back("RegisterSensorStateListener");
    // There is one slot: a second registration replaces the first.
    g_pListener = listener;
}

void CService::UnregisterSensorStateListener(ISensorStateListener* listener)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.push_back("UnregisterSensorStateListener");
    // Unregistering a listener that is no longer the current one leaves the current one in place.
    if (g_pListener == listener)
        g_pListener = nullptr;
}
