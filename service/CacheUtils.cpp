/*
 * Packs and unpacks record handles and supplies the millisecond clock by which cached readings are
 * judged stale. The clock source is the only state kept here, and it is atomic so that it can be
 * swapped while other threads read it.
 */
#include "CacheUtils.h"

#include <atomic>

namespace
{
// Null means the wall clock; only tests set it.
std::atomic<CCacheUtils::TickSource> s_TickSource{nullptr};

constexpr unsigned long TickCycleSeconds = 10000;
}

unsigned long CCacheUtils::MakeHandle(unsigned long mapType, unsigned short smbiosIndex)
{
    return ((mapType & 0xFFFFUL) << 16) | smbiosIndex;
}

unsigned long CCacheUtils::GetMapTypeFromHandle(unsigned long handle)
{
    const unsigned long mapType = handle >> 16;
    // Relies on MapTypeLed being the highest map type: 0x00050001 has 5 in its upper half and
    // yields MapTypeNone.
    return mapType <= MapTypeLed ? mapType : MapTypeNone;
}

unsigned short CCacheUtils::GetSmbiosIndexFromHandle(unsigned long handle)
{
    return static_cast<unsigned short>(handle & 0xFFFFUL);
}

unsigned long CCacheUtils::GetTickCount()
{
    if (const TickSource source = s_TickSource.load())
        return source();
    struct timeval now = {};
    gettimeofday(&now, nullptr);
    return TickCountFromTimeOfDay(now);
}

unsigned long CCacheUtils::TickCountFromTimeOfDay(const struct timeval& now)
{
    // For 1234567 s and 890123 us this is 4567 * 1000 + 890 = 4567890.
    return static_cast<unsigned long>(now.tv_sec % TickCycleSeconds) * 1000UL
        + static_cast<unsigned long>(now.tv_usec / 1000);
}

bool CCacheUtils::NeedsReading(unsigned long lastReadTime, unsigned long currentTime, unsigned long interval)
{
    // Subtracting the smaller count from the larger keeps the unsigned result from wrapping. A
    // last read at 9999800 and a current time of 100 give 9999700, so an interval of 500 counts as
    // passed.
    const unsigned long distance =
        lastReadTime <= currentTime ? currentTime - lastReadTime : lastReadTime - currentTime;
    return distance >= interval;
}

void CCacheUtils::SetTickSourceForTesting(TickSource source)
{
    s_TickSource.store(source);
}
