#ifndef QEL_LEDMAP_H
#define QEL_LEDMAP_H

#include "InternalLed.h"

// The LEDs of the cache. Only CDataCache uses it, under the cache's lock.
class CLedMap
{
public:
    CLedMap();
    ~CLedMap();
    CLedMap(const CLedMap&) = delete;
    CLedMap& operator=(const CLedMap&) = delete;

    // Lights every LED whose BitMap shares a bit with the state word, puts out all others.
    void UpdateStates(unsigned short stateWord);
    void UpdateLastReadTime();
    bool NeedsUpdate(unsigned long interval) const;

    CInternalLedMap m_Map;
    // Tick count of the last completed read of the LED states.
    unsigned long m_LastReadTime;
};

#endif
