/*
 * Gathers the sensors' descriptions and readings through CService and renders them as an aligned
 * text table or as JSON. CollectSensors fills the rows that PrintSensorTable and SensorsJson both
 * take, so either output shows one set of readings. The table takes two passes over the rows: the
 * first measures the columns, the second prints. Both must format a cell the same way, or the
 * columns lose their alignment.
 */
#include "SensorTable.h"

#include "SensorFormat.h"
#include "TextOutput.h"

#include <algorithm>

namespace qelsp
{
namespace
{
const char* const HandleHeading = "HANDLE";
const char* const SensorHeading = "SENSOR";
const char* const ReadingHeading = "READING";
const char* const StateHeading = "STATE";
const char* const ThresholdsHeading = "THRESHOLDS";

// Widths of the middle columns only: the handle column is fixed, and the thresholds come last and
// need no padding.
struct Columns
{
    size_t sensor;
    size_t reading;
    size_t state;
};

Columns ColumnsFor(const std::vector<SensorRow>& rows)
{
    // Starting from the headings' widths keeps them aligned when rows is empty or every cell is
    // shorter than its heading.
    Columns columns{DisplayWidth(SensorHeading), DisplayWidth(ReadingHeading), DisplayWidth(StateHeading)};
    for (const SensorRow& row : rows)
    {
        columns.sensor = std::max(columns.sensor, DisplayWidth(TerminalSafe(row.information.Description)));
        const std::string reading = QuantityText(row.information, row.reading.CurrentReading);
        columns.reading = std::max(columns.reading, DisplayWidth(reading));
        columns.state = std::max(columns.state, DisplayWidth(TerminalSafe(row.reading.CurrentState)));
    }
    return columns;
}

void PrintLine(std::ostream& out, const Columns& columns, const std::string& handle, const std::string& sensor,
               const std::string& reading, const std::string& state, const std::string& thresholds)
{
    std::string line = PadRight(handle, 8) + "  " + PadRight(sensor, columns.sensor) + "  " +
                       PadRight(reading, columns.reading) + "  " + PadRight(state, columns.state) + "  " + thresholds;
    // Drops the padding left at the end when a sensor has no thresholds. For a line of blanks
    // alone, npos + 1 wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}
}

SERVICE_CODE CollectSensors(CService& service, std::vector<SensorRow>& rows)
{
    CSensorHandleList handles;
    SERVICE_CODE code = service.EnumerateSensorHandles(handles);
    // The first failing call ends the loop through code; rows read before it stay in rows, and the
    // failing sensor is not added.
    for (auto handle = handles.begin(); code == SC_OK && handle != handles.end(); ++handle)
    {
        SensorRow row;
        row.handle = *handle;
        code = service.GetSensorInformation(row.handle, row.information);
        if (code == SC_OK)
            code = service.ReadSensor(row.handle, row.reading);
        if (code == SC_OK)
            rows.push_back(row);
    }
    return code;
}

SERVICE_CODE CollectSensorCatalog(CService& service, SensorCatalog& catalog)
{
    CSensorHandleList handles;
    SERVICE_CODE code = service.EnumerateSensorHandles(handles);
    // The subscript creates the entry before the call fills it, so a handle whose call fails still
    // has an entry in the catalog.
    for (auto handle = handles.begin(); code == SC_OK && handle != handles.end(); ++handle)
        code = service.GetSensorInformation(*handle, catalog[*handle]);
    return code;
}

void PrintSensorTable(std::ostream& out, const std::vector<SensorRow>& rows)
{
    const Columns columns = ColumnsFor(rows);
    PrintLine(out, columns, HandleHeading, SensorHeading, ReadingHeading, StateHeading, ThresholdsHeading);
    for (const SensorRow& row : rows)
        PrintLine(out, columns, HandleText(row.handle), TerminalSafe(row.information.Description),
                  QuantityText(row.information, row.reading.CurrentReading), TerminalSafe(row.reading.CurrentState),
                  ThresholdsText(row.information));
    if (rows.empty())
        out << "(no sensors)\n";
}

nlohmann::json SensorsJson(const std::vector<SensorRow>& rows)
{
    nlohmann::json sensors = nlohmann::json::array();
    for (const SensorRow& row : rows)
    {
        nlohmann::json sensor = SensorValueJson(row.information, row.reading.CurrentReading);
        sensor["handle"] = HandleText(row.handle);
        sensor["state"] = row.reading.CurrentState;
        sensor["thresholds"] = ThresholdsJson(row.information);
        sensors.push_back(sensor);
    }
    return {{"sensors", sensors}};
}
}
