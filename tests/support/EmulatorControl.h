/*
 * Wraps a set of C functions, found by name in the running process, in an object that a test holds
 * while it needs the emulator. The first use of Api() looks the functions up and keeps the
 * pointers for the rest of the process; the constructor refuses to go on unless the whole set was
 * found. After that each member forwards to its pointer, and those that pass the result through
 * Check() turn a nonzero one into an exception. The emulator's state lies behind those functions,
 * not in the object, which has no data of its own.
 */
#ifndef QEL_TESTS_EMULATORCONTROL_H
#define QEL_TESTS_EMULATORCONTROL_H

// Steers the emulated terminal (libqelsvcp_emu) when the test binary has it loaded, linked as a
// dependency (CMake: link qelsvcp_emu and qelsvcp_emu_control) or preloaded. The functions are
// looked up at run time, so a binary without the emulator still runs and skips what needs it:
//
//   if (!EmulatorControl::Available())
//       GTEST_SKIP() << "needs the emulated terminal";
//   EmulatorControl emulator;  // resets the emulator now and again when the test ends
//   emulator.SetReading(QELEMU_FAN, 0, 0);
//
// A failing call throws std::runtime_error with the emulator's reason.

#include "qelsvcp_emu.h"

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The C functions take no handle, so two objects alive at once steer the same emulator, and making
// or destroying one wipes what the other has set.
class EmulatorControl
{
public:
    // Static, so that a test can ask before it makes an object, whose constructor would throw.
    static bool Available() { return Api().complete; }

    EmulatorControl()
    {
        // Has to come before the first call through the table: a function that was not found is a
        // null pointer there.
        if (!Available())
            throw std::runtime_error("the emulated terminal (libqelsvcp_emu) is not loaded");
        Api().reset();
    }
    // Needs no check of its own, since a constructor that threw leaves no object to destroy.
    ~EmulatorControl() { Api().reset(); }
    EmulatorControl(const EmulatorControl&) = delete;
    EmulatorControl& operator=(const EmulatorControl&) = delete;

    void Reset() { Api().reset(); }
    void LoadProfile(const std::string& nameOrPath) { Check(Api().load_profile(nameOrPath.c_str())); }
    void LoadProfileText(const std::string& toml) { Check(Api().load_profile_text(toml.c_str(), "test profile")); }
    void SetSmbios(const std::vector<std::uint8_t>& table) { Check(Api().set_smbios(table.data(), table.size())); }

    void SetReading(int kind, unsigned index, unsigned raw) { Check(Api().set_reading(kind, index, raw)); }
    unsigned Reading(int kind, unsigned index)
    {
        unsigned raw = 0;
        // On failure this throws, so the 0 set above is never returned in place of a reading.
        Check(Api().get_reading(kind, index, &raw));
        return raw;
    }
    // The result is the value itself, not a status, so it must not go through Check(), which would
    // throw on any map but 0. LedWord(), PendingAlerts() and Count() are alike in this.
    unsigned AlertMap(int kind) { return Api().alert_map(kind); }
    void SetLedWord(unsigned word) { Check(Api().set_led_word(word)); }
    unsigned LedWord() { return Api().led_word(); }
    void QueueAlertFrame(const std::vector<std::uint8_t>& frame)
    {
        Check(Api().queue_alert_frame(frame.data(), static_cast<unsigned>(frame.size())));
    }
    unsigned PendingAlerts() { return Api().pending_alerts(); }

    // `fault` is a qelemu_fault_kind; `frameType` a request frame type or 0 for all.
    void Fault(int fault, unsigned frameType = 0, unsigned count = 1) { Check(Api().fault(fault, frameType, count)); }
    // `counter` is a qelemu_counter; `key` a request number or a frame type where it counts.
    unsigned long Count(int counter, unsigned long key = 0) { return Api().count(counter, key); }

    void LoadScenario(const std::string& nameOrPath) { Check(Api().load_scenario(nameOrPath.c_str())); }
    void PlayScenario() { Check(Api().play_scenario()); }
    // The number is handed back unchecked, so this call does not throw as PlayScenario() does; the
    // test has to look at the result.
    int AdvanceScenario(unsigned ms) { return Api().advance_scenario(ms); }
    void StopScenario() { Api().stop_scenario(); }

    // Asks Available() first because last_error may itself be one of the pointers not found.
    static std::string LastError() { return Available() ? Api().last_error() : "emulator not loaded"; }

private:
    // decltype only takes the type from the emulator's header and does not use the function, so
    // the test binary needs no emulator symbol to link. The string has to match the declared name
    // by hand; the compiler cannot compare the two.
    struct Functions
    {
        decltype(&qelemu_reset) reset = Find<decltype(&qelemu_reset)>("qelemu_reset");
        decltype(&qelemu_last_error) last_error = Find<decltype(&qelemu_last_error)>("qelemu_last_error");
        decltype(&qelemu_load_profile) load_profile = Find<decltype(&qelemu_load_profile)>("qelemu_load_profile");
        decltype(&qelemu_load_profile_text) load_profile_text =
            Find<decltype(&qelemu_load_profile_text)>("qelemu_load_profile_text");
        decltype(&qelemu_set_smbios) set_smbios = Find<decltype(&qelemu_set_smbios)>("qelemu_set_smbios");
        decltype(&qelemu_set_reading) set_reading = Find<decltype(&qelemu_set_reading)>("qelemu_set_reading");
        decltype(&qelemu_get_reading) get_reading = Find<decltype(&qelemu_get_reading)>("qelemu_get_reading");
        decltype(&qelemu_alert_map) alert_map = Find<decltype(&qelemu_alert_map)>("qelemu_alert_map");
        decltype(&qelemu_set_led_word) set_led_word = Find<decltype(&qelemu_set_led_word)>("qelemu_set_led_word");
        decltype(&qelemu_led_word) led_word = Find<decltype(&qelemu_led_word)>("qelemu_led_word");
        decltype(&qelemu_queue_alert_frame) queue_alert_frame =
            Find<decltype(&qelemu_queue_alert_frame)>("qelemu_queue_alert_frame");
        decltype(&qelemu_pending_alerts) pending_alerts = Find<decltype(&qelemu_pending_alerts)>("qelemu_pending_alerts");
        decltype(&qelemu_fault) fault = Find<decltype(&qelemu_fault)>("qelemu_fault");
        decltype(&qelemu_count) count = Find<decltype(&qelemu_count)>("qelemu_count");
        decltype(&qelemu_load_scenario) load_scenario = Find<decltype(&qelemu_load_scenario)>("qelemu_load_scenario");
        decltype(&qelemu_play_scenario) play_scenario = Find<decltype(&qelemu_play_scenario)>("qelemu_play_scenario");
        decltype(&qelemu_advance_scenario) advance_scenario =
            Find<decltype(&qelemu_advance_scenario)>("qelemu_advance_scenario");
        decltype(&qelemu_stop_scenario) stop_scenario = Find<decltype(&qelemu_stop_scenario)>("qelemu_stop_scenario");

        // Stays the last member: members are initialised in the order declared, and this one reads
        // the pointers above. A function added to the struct belongs in this list too, or
        // Available() could be true while its pointer is null.
        bool complete = reset && last_error && load_profile && load_profile_text && set_smbios && set_reading &&
                        get_reading && alert_map && set_led_word && led_word && queue_alert_frame && pending_alerts &&
                        fault && count && load_scenario && play_scenario && advance_scenario && stop_scenario;
    };

    template <typename Function>
    static Function Find(const char* name)
    {
        // RTLD_DEFAULT searches the program, its dependencies and preloaded libraries; a name
        // found in none of them gives null.
        return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    }

    static const Functions& Api()
    {
        // Filled once, on the first call, even if threads race for it. An emulator loaded into the
        // process later is not noticed.
        static const Functions functions;
        return functions;
    }

    static void Check(int result)
    {
        // 0 is success. The reason is fetched at once, before another call to the emulator can
        // replace it.
        if (result != 0)
            throw std::runtime_error(std::string("emulator: ") + Api().last_error());
    }
};

#endif
