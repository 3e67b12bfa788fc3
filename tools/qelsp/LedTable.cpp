/*
 * Reads the LEDs into rows and renders them as a table or as JSON. CollectLeds makes all the
 * service calls; both renderers work from the finished rows alone. The table passes descriptions
 * through TerminalSafe, while the JSON carries them as the library gave them.
 */
#include "LedTable.h"

#include "TextOutput.h"

#include <algorithm>
#include <cstdio>

namespace qelsp
{
namespace
{
const char* const LedHeading = "LED";

std::string BitMapText(uint16_t bitMap)
{
    // "0x", four digits and the terminator take 7 bytes, and a 16-bit value never needs more
    // digits; 5 becomes "0x0005".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(bitMap));
    return text;
}

const char* LitText(const CLedReading& reading)
{
    return reading.IsOn ? "lit" : "not lit";
}
}

SERVICE_CODE CollectLeds(CService& service, std::vector<LedRow>& rows)
{
    CLedHandleList handles;
    SERVICE_CODE code = service.EnumerateLedHandles(handles);
    // The code is part of the loop condition, so a failure of either call below ends the loop.
    // Rows completed before it stay in the vector.
    for (auto handle = handles.begin(); code == SC_OK && handle != handles.end(); ++handle)
    {
        LedRow row;
        row.handle = *handle;
        code = service.GetLedInformation(row.handle, row.information);
        if (code == SC_OK)
            code = service.ReadLed(row.handle, row.reading);
        if (code == SC_OK)
            rows.push_back(row);
    }
    return code;
}

void PrintLedTable(std::ostream& out, const std::vector<LedRow>& rows)
{
    // Measured on the same cleaned text that is printed, or the columns would drift. Starting from
    // the heading's width keeps the column wide enough for it.
    size_t width = DisplayWidth(LedHeading);
    for (const LedRow& row : rows)
        width = std::max(width, DisplayWidth(TerminalSafe(row.information.Description)));

    out << PadRight("HANDLE", 8) << "  " << PadRight(LedHeading, width) << "  BIT MAP  STATE\n";
    for (const LedRow& row : rows)
        out << HandleText(row.handle) << "  " << PadRight(TerminalSafe(row.information.Description), width) << "  "
            << BitMapText(row.information.BitMap) << "   " << LitText(row.reading) << '\n';
    if (rows.empty())
        out << "(no LEDs)\n";
}

nlohmann::json LedsJson(const std::vector<LedRow>& rows)
{
    // Created as an array explicitly, so that no LEDs gives [] and not null.
    nlohmann::json leds = nlohmann::json::array();
    for (const LedRow& row : rows)
        leds.push_back({
            {"handle", HandleText(row.handle)},
            {"description", row.information.Description},
            {"bit_map", row.information.BitMap},
            {"lit", row.reading.IsOn},
        });
    return {{"leds", leds}};
}
}
