#ifndef QELSP_EXPORTER_CIMREADING_H
#define QELSP_EXPORTER_CIMREADING_H

#include "CimInstance.h"
#include "StateChangeLog.h"
#include "TerminalSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace qelsp
{
// The terminal as one enumeration of the provider's sensors and one of its LEDs found it, in the
// terms the device source gives for the same terminal: names without their "(handle)", values
// scaled into the base unit, sensors and LEDs in the order of their handles (the library's
// order). Pure: instances in, reading out.
struct CimReading
{
    std::vector<SensorSnapshot> sensors;      // read, no state changes counted
    std::vector<ListenedSensor> identities;   // the same sensors, for counting their alerts
    std::vector<std::string> instanceNames;   // each sensor's "Name", as its alerts name it
    std::vector<LedSnapshot> leds;

    // From instances that meet ZebClasses' requirements. A sensor of a type without a metric is
    // left out, as the device source leaves it out. nullopt, with the class and the reason in
    // `error` (kind "document"), for an instance unlike those the provider makes: a DeviceID
    // that is not eight hexadecimal digits, a Name that does not end in "(DeviceID)", a unit
    // that does not suit the sensor's type, a value beyond 32 bits, two instances of one handle.
    // The properties FromInstances reads of each class: what an enumeration asks for.
    static const std::vector<std::string>& SensorProperties();
    static const std::vector<std::string>& LedProperties();

    static std::optional<CimReading> FromInstances(const std::vector<cimxml::CimInstance>& sensors,
                                                   const std::vector<cimxml::CimInstance>& leds, SourceError& error);
};
}

#endif
