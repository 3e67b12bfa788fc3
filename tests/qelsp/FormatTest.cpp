/*
 * Checks the text and JSON that the qelsp formatting functions make from integer readings, a unit
 * number and a power-of-ten modifier. The tests fill row objects by hand and pass them straight to
 * the functions, so neither the driver nor an SMBIOS table is involved. Voltage() supplies the
 * sensor description that the threshold and sensor JSON tests start from. Keys() turns a JSON
 * object into a set, so a missing key and an extra key both fail the comparison.
 */
#include "JsonOutput.h"
#include "LedTable.h"
#include "SensorFormat.h"
#include "SensorTable.h"
#include "UnitFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace
{
using qelsp::NoValue;

struct QuantityCase
{
    int32_t value;
    uint16_t baseUnits;
    int32_t unitModifier;
    const char* expected;
};

TEST(QelspUnits, QuantitiesAreWrittenExactlyInTheirUnit)
{
    // The result is value times ten to the power of unitModifier: 3312 at -3 is 3.312, and 12 at 2
    // is 1200. In the row -5 at -1 the whole part is 0 and the minus sign must still be written.
    // NoValue gets no special treatment here, so a caller that wants it left out has to test for
    // it first.
    const QuantityCase cases[] = {
        {3312, 5, -3, "3.312 V"},     // millivolts
        {1210, 5, -3, "1.210 V"},     // trailing zero kept: the scale says three decimals
        {5, 5, -3, "0.005 V"},        // leading zeros filled in
        {450, 2, -1, "45.0 °C"},      // tenths of a degree
        {-55, 2, -1, "-5.5 °C"},
        {-5, 2, -1, "-0.5 °C"},
        {0, 2, -1, "0.0 °C"},
        {65486, 2, -1, "6548.6 °C"},  // a firmware 0xFFCE is unsigned, not -5.0
        {2400, 19, 0, "2400 RPM"},
        {0, 19, 0, "0 RPM"},
        {12, 5, 2, "1200 V"},
        {7, 99, 0, "7"},              // a unit the library does not use: the number alone
        {NoValue, 5, 0, "-2147483648 V"},
    };
    for (const QuantityCase& c : cases)
        EXPECT_EQ(qelsp::FormatQuantity(c.value, c.baseUnits, c.unitModifier), c.expected)
            << c.value << " at " << c.unitModifier;
}

TEST(QelspUnits, ScaledValuesAreTheNearestDoubles)
{
    // EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place, so these lines
    // bound the rounding error and do not demand identical bits.
    EXPECT_DOUBLE_EQ(qelsp::ScaledValue(3312, -3), 3.312);
    EXPECT_DOUBLE_EQ(qelsp::ScaledValue(450, -1), 45.0);
    EXPECT_DOUBLE_EQ(qelsp::ScaledValue(2400, 0), 2400.0);
    EXPECT_DOUBLE_EQ(qelsp::ScaledValue(-12, 1), -120.0);
}

// Limits are in millivolts, as UnitModifier -3 says, so 1080 is 1.080 V. Three of the six are
// NoValue, which lets the tests see both limits that are written and limits that are left out.
CSensorInformation Voltage()
{
    CSensorInformation information;
    information.SensorType = 3;
    information.BaseUnits = 5;
    information.UnitModifier = -3;
    information.Description = "CPU Core";
    information.LowerThresholdFatal = NoValue;
    information.LowerThresholdCritical = 1080;
    information.LowerThresholdNonCritical = NoValue;
    information.UpperThresholdNonCritical = 1260;
    information.UpperThresholdCritical = 1320;
    information.UpperThresholdFatal = NoValue;
    return information;
}

TEST(QelspUnits, ThresholdsWithoutValueAreLeftOut)
{
    EXPECT_EQ(qelsp::ThresholdsText(Voltage()), "LC 1.080 V, UNC 1.260 V, UC 1.320 V");

    CSensorInformation none = Voltage();
    // The other three limits are NoValue from Voltage() already, so none is set after this.
    none.LowerThresholdCritical = none.UpperThresholdNonCritical = none.UpperThresholdCritical = NoValue;
    EXPECT_EQ(qelsp::ThresholdsText(none), "");
    EXPECT_TRUE(qelsp::ThresholdsJson(none).empty());

    CSensorInformation all = Voltage();
    all.LowerThresholdFatal = 960;
    all.LowerThresholdNonCritical = 1140;
    all.UpperThresholdFatal = 1440;
    EXPECT_EQ(qelsp::ThresholdsText(all),
              "LF 0.960 V, LC 1.080 V, LNC 1.140 V, UNC 1.260 V, UC 1.320 V, UF 1.440 V");
}

std::set<std::string> Keys(const nlohmann::json& object)
{
    std::set<std::string> keys;
    // Iterators are used because a range-based loop over a json object yields the values without
    // their keys.
    for (auto item = object.begin(); item != object.end(); ++item)
        keys.insert(item.key());
    return keys;
}

TEST(QelspJson, SensorObjectsCarryTheDocumentedKeys)
{
    qelsp::SensorRow row;
    // The upper half of the handle is the sensor kind, 1 for voltage, and the lower half its
    // index, 2. JSON carries it as eight hex digits without a prefix.
    row.handle = 0x00010002;
    row.information = Voltage();
    row.reading.CurrentReading = 1210;
    row.reading.CurrentState = "Critical";

    const nlohmann::json document = qelsp::SensorsJson({row});
    ASSERT_EQ(Keys(document), std::set<std::string>({"sensors"}));
    ASSERT_EQ(document["sensors"].size(), 1u);
    const nlohmann::json& sensor = document["sensors"][0];
    EXPECT_EQ(Keys(sensor), std::set<std::string>({"handle", "kind", "description", "state", "unit", "base_units",
                                                   "unit_modifier", "reading", "reading_raw", "reading_text",
                                                   "thresholds"}));
    EXPECT_EQ(sensor["handle"], "00010002");
    EXPECT_EQ(sensor["kind"], "voltage");
    EXPECT_EQ(sensor["description"], "CPU Core");
    EXPECT_EQ(sensor["state"], "Critical");
    EXPECT_EQ(sensor["unit"], "V");
    EXPECT_EQ(sensor["base_units"], 5);
    EXPECT_EQ(sensor["unit_modifier"], -3);
    // 1210 at -3 appears in three forms: the number 1.21, the raw integer, and text that keeps the
    // trailing zero a JSON number drops.
    EXPECT_DOUBLE_EQ(sensor["reading"].get<double>(), 1.21);
    EXPECT_EQ(sensor["reading_raw"], 1210);
    EXPECT_EQ(sensor["reading_text"], "1.210 V");
    EXPECT_EQ(Keys(sensor["thresholds"]),
              std::set<std::string>({"lower_critical", "upper_non_critical", "upper_critical"}));
    EXPECT_DOUBLE_EQ(sensor["thresholds"]["lower_critical"].get<double>(), 1.08);
}

TEST(QelspJson, LedObjectsCarryTheDocumentedKeys)
{
    qelsp::LedRow row;
    row.handle = 0x00040008;
    row.information.Description = "Fan Fault";
    row.information.BitMap = 0x0008;
    row.reading.IsOn = true;

    const nlohmann::json document = qelsp::LedsJson({row});
    ASSERT_EQ(document["leds"].size(), 1u);
    const nlohmann::json& led = document["leds"][0];
    EXPECT_EQ(Keys(led), std::set<std::string>({"handle", "description", "bit_map", "lit"}));
    EXPECT_EQ(led["handle"], "00040008");
    EXPECT_EQ(led["bit_map"], 8);
    EXPECT_EQ(led["lit"], true);
}

TEST(QelspJson, FirmwareTextThatIsNotUtf8StillSerialises)
{
    qelsp::LedRow row;
    // 0xFF and 0xFE occur in no valid UTF-8, and nlohmann's dump() throws on such bytes by
    // default, so JsonText has to replace them.
    row.information.Description = std::string("Fan\xff\xfe", 5);
    const std::string text = qelsp::JsonText(qelsp::LedsJson({row}), -1);
    EXPECT_NE(text.find("Fan\xef\xbf\xbd"), std::string::npos) << text;  // U+FFFD
}

TEST(QelspTable, FirmwareControlCharactersDoNotReachTheTerminal)
{
    qelsp::SensorRow row;
    row.handle = 0x00030001;
    row.information.SensorType = 2;
    row.information.BaseUnits = 2;
    row.information.UnitModifier = -1;
    row.information.Description = "CPU\x1b[2J";
    row.reading.CurrentReading = 470;
    row.reading.CurrentState = "Ok";
    std::ostringstream out;
    qelsp::PrintSensorTable(out, {row});
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    // Just the escape byte becomes a question mark; the rest of the sequence is printable and
    // stays in the text.
    EXPECT_NE(out.str().find("00030001  CPU?[2J  47.0 °C  Ok"), std::string::npos) << out.str();
}
}
