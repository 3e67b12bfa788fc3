#ifndef QEL_CACHEUTILS_H
#define QEL_CACHEUTILS_H

#include <sys/time.h>

// Handle packing and the cache's millisecond clock. A handle carries the map type in its upper
// 16 bits and the record's SMBIOS index in its lower 16 bits; callers outside the cache treat it
// as opaque, but the CIM provider prints it, so this layout is visible to clients.
class CCacheUtils
{
public:
    CCacheUtils() = delete;

    static constexpr unsigned long MapTypeNone = 0;
    static constexpr unsigned long MapTypeVoltage = 1;
    static constexpr unsigned long MapTypeFan = 2;
    static constexpr unsigned long MapTypeTemperature = 3;
    static constexpr unsigned long MapTypeLed = 4;

    // Only the low 16 bits of the map type are used.
    static unsigned long MakeHandle(unsigned long mapType, unsigned short smbiosIndex);
    // MapTypeNone for every handle whose upper half names no map.
    static unsigned long GetMapTypeFromHandle(unsigned long handle);
    static unsigned short GetSmbiosIndexFromHandle(unsigned long handle);

    // Milliseconds within a 10 000 s cycle of the wall clock: 0 to 9 999 999.
    static unsigned long GetTickCount();
    static unsigned long TickCountFromTimeOfDay(const struct timeval& now);

    // True when the two tick counts lie at least the interval apart, in either order. A restart
    // of the counter or a clock set back therefore makes a read due at once.
    static bool NeedsReading(unsigned long lastReadTime, unsigned long currentTime, unsigned long interval);

    // Tests move time without sleeping by replacing the clock; null restores the wall clock.
    using TickSource = unsigned long (*)();
    static void SetTickSourceForTesting(TickSource source);
};

#endif
