#ifndef QELSP_LEDTABLE_H
#define QELSP_LEDTABLE_H

#include <qelservice/Service.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <vector>

namespace qelsp
{
struct LedRow
{
    unsigned long handle = 0;
    CLedInformation information;
    CLedReading reading;
};

// Every LED the library enumerates, in its order, described and read now. Stops at the first
// failing call and returns its code.
SERVICE_CODE CollectLeds(CService& service, std::vector<LedRow>& rows);

// One line per LED under a heading: handle, description, bit map, "lit" or "not lit".
void PrintLedTable(std::ostream& out, const std::vector<LedRow>& rows);

// {"leds": [{"handle", "description", "bit_map", "lit"}...]}
nlohmann::json LedsJson(const std::vector<LedRow>& rows);
}

#endif
