#ifndef QELSVCP_EMU_H
#define QELSVCP_EMU_H

/*
 * Control of the emulated terminal (libqelsvcp_emu). The library stands in for the kernel driver
 * behind /dev/qelsvcp and for the service processor behind it; a process that has it loaded
 * (preloaded by the qelsvcp-emu launcher, or linked as a dependency) can steer it through these
 * functions. Tests look them up at run time (tests/support/EmulatorControl.h), so a test binary
 * also runs where the library is absent.
 *
 * Functions returning int give 0 on success and -1 on failure; qelemu_last_error() then says why.
 * Every function is safe to call from any thread.
 *
 * A preloaded library takes its start-up terminal from the environment, as the launcher sets it:
 * QELEMU_PROFILE (a profile name or file, "default" when unset) and QELEMU_SCENARIO (a scenario
 * that starts playing when the process first opens /dev/qelsvcp, or, with QELEMU_SCENARIO_START
 * naming a file, from the first open on as soon as that file exists). When either cannot be loaded
 * the library says why on stderr and the device stays missing.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden visibility; these are the names it exports. */
#define QELEMU_API __attribute__((visibility("default")))

/* Sensor kinds, numbered as the service library numbers its handle map types. */
enum qelemu_kind
{
    QELEMU_VOLTAGE = 1,
    QELEMU_FAN = 2,
    QELEMU_TEMPERATURE = 3
};

/* Type codes of the service processor's frames. */
enum qelemu_frame_type
{
    QELEMU_FRAME_ALERT_POLL = 0xA1,
    QELEMU_FRAME_FANS = 0xA2,
    QELEMU_FRAME_TEMPERATURES = 0xA4,
    QELEMU_FRAME_VOLTAGES = 0xA6,
    QELEMU_FRAME_LEDS = 0xED
};

/*
 * Faults armed with qelemu_fault(fault, frame_type, count): the next `count` operations the fault
 * applies to suffer it (QELEMU_ALWAYS: until disarmed; 0 disarms). For the exchange faults
 * `frame_type` is the type of the request frame (an alert poll is QELEMU_FRAME_ALERT_POLL) or 0
 * for every type; the other faults ignore it.
 */
enum qelemu_fault_kind
{
    QELEMU_FAULT_DEVICE_MISSING = 1,   /* open of /dev/qelsvcp fails with ENOENT */
    QELEMU_FAULT_EXCHANGE_FAILS,       /* the exchange fails: -1, EIO; a pending alert stays queued */
    QELEMU_FAULT_SMBIOS_FAILS,         /* the SMBIOS fetch fails: -1, EIO */
    QELEMU_FAULT_SMBIOS_LENGTH_ZERO,   /* the SMBIOS fetch succeeds with Length 0 */
    QELEMU_FAULT_SMBIOS_LENGTH_HUGE,   /* the SMBIOS fetch succeeds with Length 8097 */
    QELEMU_FAULT_BAD_CHECKSUM,         /* the reply's checksum byte is off by one */
    QELEMU_FAULT_WRONG_TYPE,           /* the reply carries another kind's type (alert replies: 0xED) */
    QELEMU_FAULT_COUNT_MISMATCH,       /* the reported length lacks the last reading the count announces */
    QELEMU_FAULT_LENGTH_64,            /* the reply's length is reported as 64 */
    QELEMU_FAULT_SHORT_ALERT           /* an alert poll gets AlertReceived set and a 4-byte reply 03 A2 00 5E */
};

#define QELEMU_ALWAYS 0xFFFFFFFFu

/* Counters read with qelemu_count(counter, key). */
enum qelemu_counter
{
    QELEMU_COUNT_OPENS = 1,       /* successful opens of /dev/qelsvcp (key ignored) */
    QELEMU_COUNT_CLOSES,          /* closes of an emulated descriptor (key ignored) */
    QELEMU_COUNT_REQUESTS,        /* ioctl calls on an emulated descriptor; key: the request number */
    QELEMU_COUNT_EXCHANGES,       /* well-formed request frames; key: frame type, 0 for all */
    QELEMU_COUNT_BAD_REQUESTS,    /* packets refused for a malformed request (key ignored) */
    QELEMU_COUNT_ALERTS_DELIVERED,/* alert polls that delivered an alert reply (key ignored) */
    QELEMU_COUNT_SCENARIO_EVENTS  /* scenario events carried out (key ignored) */
};

/* Back to the start-up state: the start-up profile, no faults, counters at zero, no scenario. */
QELEMU_API void qelemu_reset(void);

/* Why the last failing call of this thread failed; never null. */
QELEMU_API const char* qelemu_last_error(void);

/*
 * A terminal profile: a built-in name ("default", "entry") or the path of a TOML file (any
 * argument containing a '/' or ending in ".toml"). Replaces the SMBIOS table and the service
 * processor's state; counters and faults stay.
 */
QELEMU_API int qelemu_load_profile(const char* name_or_path);
/* The same from TOML text; `origin` names it in error messages. */
QELEMU_API int qelemu_load_profile_text(const char* toml, const char* origin);

/* Replaces the SMBIOS table alone (at most 8096 bytes; len 0 empties it). */
QELEMU_API int qelemu_set_smbios(const unsigned char* bytes, unsigned long len);

/*
 * Service processor state, in its raw units: voltages in tens of millivolts, fans in rpm,
 * temperatures in whole degrees Celsius (0 to 255). A new reading is watched against the sensor's
 * critical thresholds and may queue an alert.
 */
QELEMU_API int qelemu_set_reading(int kind, unsigned index, unsigned raw);
QELEMU_API int qelemu_get_reading(int kind, unsigned index, unsigned* raw);
QELEMU_API unsigned qelemu_alert_map(int kind);
QELEMU_API int qelemu_set_led_word(unsigned word);
QELEMU_API unsigned qelemu_led_word(void);
/* Queues a reply frame (1 to 64 bytes, delivered verbatim) for a later alert poll. */
QELEMU_API int qelemu_queue_alert_frame(const unsigned char* frame, unsigned len);
QELEMU_API unsigned qelemu_pending_alerts(void);

QELEMU_API int qelemu_fault(int fault, unsigned frame_type, unsigned count);
QELEMU_API unsigned long qelemu_count(int counter, unsigned long key);

/*
 * Scenarios: timed events from a built-in name ("fan-stops") or a TOML file. A loaded scenario
 * either plays in real time from qelemu_play_scenario() on, or is stepped with
 * qelemu_advance_scenario(ms), which carries out the events due within the next `ms` of
 * scenario time and returns how many it carried out (-1 when no scenario is loaded).
 */
QELEMU_API int qelemu_load_scenario(const char* name_or_path);
QELEMU_API int qelemu_play_scenario(void);
QELEMU_API int qelemu_advance_scenario(unsigned ms);
QELEMU_API void qelemu_stop_scenario(void);

#ifdef __cplusplus
}
#endif

#endif
