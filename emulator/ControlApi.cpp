// The C functions of qelsvcp_emu.h over the process-wide emulated driver.

#include "EmulatedDriver.h"
#include "EmulatorError.h"
#include "qelsvcp_emu.h"

#include <string>

using qel::emu::EmulatedDriver;
using qel::emu::EmulatorError;
using qel::emu::SensorKind;

namespace {

// Kept per thread, so a failure on one thread does not replace the message another is about to
// read. A call that succeeds leaves the older text in place, so the return value has to be looked
// at first.
thread_local std::string t_LastError;

// Runs the operation and turns a std::exception into -1 plus a stored message, because a C caller
// has no way to catch it.
template <typename Operation>
int Guarded(Operation operation)
{
    try
    {
        operation();
        return 0;
    }
    catch (const std::exception& error)
    {
        t_LastError = error.what();
        return -1;
    }
}

EmulatedDriver& Driver() { return EmulatedDriver::Instance(); }

SensorKind Kind(int kind)
{
    const std::optional<SensorKind> known = qel::emu::KindFromNumber(kind);
    if (!known)
        throw EmulatorError("no sensor kind " + std::to_string(kind) + " (1 voltage, 2 fan, 3 temperature)");
    return *known;
}

// Null is turned away before the conversion, since building a std::string from a null pointer is
// undefined.
std::string Text(const char* text, const char* what)
{
    if (text == nullptr)
        throw EmulatorError(std::string("no ") + what + " given");
    return text;
}

// A null pointer is accepted together with length 0 and gives an empty vector. The bytes are
// copied, so the caller keeps its buffer.
std::vector<std::uint8_t> Bytes(const unsigned char* bytes, unsigned long length)
{
    if (bytes == nullptr && length > 0)
        throw EmulatorError("no bytes given");
    return length == 0 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace

extern "C" {

void qelemu_reset(void)
{
    Guarded([] { Driver().Reset(); });
}

// The pointer refers to the calling thread's own string, so it should be copied before the next
// call that may fail on that thread.
const char* qelemu_last_error(void)
{
    return t_LastError.c_str();
}

int qelemu_load_profile(const char* name_or_path)
{
    return Guarded([&] { Driver().LoadProfile(Text(name_or_path, "profile")); });
}

int qelemu_load_profile_text(const char* toml, const char* origin)
{
    return Guarded([&] { Driver().LoadProfileText(Text(toml, "profile text"), origin != nullptr ? origin : "profile text"); });
}

int qelemu_set_smbios(const unsigned char* bytes, unsigned long len)
{
    return Guarded([&] { Driver().SetSmbios(Bytes(bytes, len)); });
}

int qelemu_set_reading(int kind, unsigned index, unsigned raw)
{
    return Guarded([&] { Driver().SetReading(Kind(kind), index, raw); });
}

int qelemu_get_reading(int kind, unsigned index, unsigned* raw)
{
    return Guarded([&] {
        const unsigned value = Driver().Reading(Kind(kind), index);
        // With a null `raw` the call still reports through its result whether the sensor exists.
        if (raw != nullptr)
            *raw = value;
    });
}

unsigned qelemu_alert_map(int kind)
{
    // Stays 0 when the kind is unknown, so a 0 result alone does not tell a failure from an empty
    // map.
    unsigned map = 0;
    Guarded([&] { map = Driver().AlertMap(Kind(kind)); });
    return map;
}

int qelemu_set_led_word(unsigned word)
{
    return Guarded([&] {
        // Checked before the narrowing cast, which would turn 0x10000 into 0.
        if (word > 0xFFFF)
            throw EmulatorError("the LED state word has 16 bits");
        Driver().SetLedWord(static_cast<std::uint16_t>(word));
    });
}

unsigned qelemu_led_word(void)
{
    return Driver().LedWord();
}

int qelemu_queue_alert_frame(const unsigned char* frame, unsigned len)
{
    return Guarded([&] { Driver().QueueAlertFrame(Bytes(frame, len)); });
}

unsigned qelemu_pending_alerts(void)
{
    return static_cast<unsigned>(Driver().PendingAlerts());
}

int qelemu_fault(int fault, unsigned frame_type, unsigned count)
{
    return Guarded([&] {
        if (fault < QELEMU_FAULT_DEVICE_MISSING || fault > QELEMU_FAULT_SHORT_ALERT)
            throw EmulatorError("no fault " + std::to_string(fault));
        // Without this check the cast below would wrap, and 0x100 would arm the fault for type 0.
        if (frame_type > 0xFF)
            throw EmulatorError("a frame type is one byte");
        Driver().Fault(static_cast<qelemu_fault_kind>(fault), static_cast<std::uint8_t>(frame_type), count);
    });
}

unsigned long qelemu_count(int counter, unsigned long key)
{
    // An unknown counter reads as 0 and sets no message.
    if (counter < QELEMU_COUNT_OPENS || counter > QELEMU_COUNT_SCENARIO_EVENTS)
        return 0;
    return Driver().Count(static_cast<qelemu_counter>(counter), key);
}

int qelemu_load_scenario(const char* name_or_path)
{
    return Guarded([&] { Driver().LoadScenario(Text(name_or_path, "scenario")); });
}

int qelemu_play_scenario(void)
{
    return Guarded([] { Driver().PlayScenario(); });
}

int qelemu_advance_scenario(unsigned ms)
{
    // Keeps -1 if AdvanceScenario throws; otherwise it becomes the number the driver returns.
    int carriedOut = -1;
    Guarded([&] { carriedOut = Driver().AdvanceScenario(ms); });
    return carriedOut;
}

void qelemu_stop_scenario(void)
{
    Driver().StopScenario();
}

}  // extern "C"
