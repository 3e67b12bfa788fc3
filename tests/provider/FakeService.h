#ifndef QEL_TESTS_PROVIDER_FAKESERVICE_H
#define QEL_TESTS_PROVIDER_FAKESERVICE_H

// A stand-in for libqelservice: a library with the same SONAME and the same CService, answering
// from a script. A test executable linked against it has the provider bind to it when the
// provider is loaded, so the service library's failures, which the emulated terminal cannot
// provoke (a read that fails, a handle list that cannot be had), reach the provider.

#include <qelservice/Service.h>

#include <functional>
#include <string>
#include <vector>

#define QEL_FAKE_API __attribute__((visibility("default")))

namespace fakeService
{
struct Sensor
{
    unsigned long handle;
    CSensorInformation information;
    CSensorReading reading;
    SERVICE_CODE informationCode = SC_OK;
    SERVICE_CODE readCode = SC_OK;
};

struct Led
{
    unsigned long handle;
    CLedInformation information;
    CLedReading reading;
    SERVICE_CODE informationCode = SC_OK;
    SERVICE_CODE readCode = SC_OK;
};

struct Script
{
    SERVICE_CODE initialiseCode = SC_OK;
    SERVICE_CODE sensorHandlesCode = SC_OK;
    SERVICE_CODE ledHandlesCode = SC_OK;
    std::vector<Sensor> sensors;
    std::vector<Led> leds;
};

// Replaces the script and forgets the calls and the listener.
QEL_FAKE_API void Load(const Script& script);
// Changes the script in place, under the fake's lock.
QEL_FAKE_API void Modify(const std::function<void(Script&)>& change);
// Every CService operation called since Load, as "Operation" or "Operation(00010000)".
QEL_FAKE_API std::vector<std::string> Calls();
// Reports a state change to the registered listener on the calling thread, as the polling
// thread does; false when none is registered.
QEL_FAKE_API bool Notify(unsigned long handle, const std::string& state, unsigned long reading);
}

#endif
