#ifndef QEL_BROKER_MOFPRINTER_H
#define QEL_BROKER_MOFPRINTER_H

#include "qelbroker/InstanceRecord.h"
#include "qelbroker/Value.h"

#include <string>

namespace qel::broker {

// Writes instances in MOF syntax:
//   instance of ZEB_SpNumericSensor
//   {
//       Name = "Chassis Fan(00020001)";
//       CurrentReading = 3312;
//   };
// Properties in setting order; strings escaped as MOF wants; NULL for null values; arrays as
// {a, b}; date-times and references as strings; embedded instances nested.
class MofPrinter
{
public:
    static std::string Print(const InstanceRecord& instance);
    static std::string PrintValue(const Value& value);
    static std::string Quote(const std::string& text);  // a MOF string literal

private:
    static void PrintInstance(std::string& out, const InstanceRecord& instance, unsigned depth);
    static void PrintValue(std::string& out, const Value& value, unsigned depth);
};

}  // namespace qel::broker

#endif
