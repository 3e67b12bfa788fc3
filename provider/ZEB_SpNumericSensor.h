/*
 * Holds one sensor's property values between the code that fills them in and the broker calls that
 * publish them. The constructor takes only the handle; the rest arrives through setters that store
 * without checking, and getObjectPath and getInstance read whatever has been stored by then. Name
 * must therefore be set before either is called, because it is the key. The object has no lock of
 * its own.
 */
#ifndef QEL_PROVIDER_ZEB_SPNUMERICSENSOR_H
#define QEL_PROVIDER_ZEB_SPNUMERICSENSOR_H

#include <cmpift.h>

#include <cstdint>
#include <string>
#include <vector>

// One sensor of the service processor as the CIM class ZEB_SpNumericSensor publishes it. The
// members carry the CIM property names; a measure holding the no-value marker 0x80000000 is left
// out of the instance.
class ZEB_SpNumericSensor
{
public:
    // Serves both as the class of the object path and as the CreationClassName property.
    static const char ClassName[];

    explicit ZEB_SpNumericSensor(unsigned long handle);
    virtual ~ZEB_SpNumericSensor() = default;

    unsigned long getHandle() const { return handle; }
    // The pointer refers into Name, so it is valid only until the next setName or the end of this
    // object.
    const char* getName() const { return Name.c_str(); }

    // As with the other signed measures, -2147483648 keeps the property out of the instance, while
    // 0 is published as a zero.
    void setAccuracy(std::int32_t value) { Accuracy = value; }
    void setBaseUnits(std::uint16_t value) { BaseUnits = value; }
    void setCaption(const std::string& value) { Caption = value; }
    // Not filtered on output: even the marker value would be published as the reading.
    void setCurrentReading(std::int32_t value) { CurrentReading = value; }
    void setCurrentState(const std::string& value) { CurrentState = value; }
    void setDescription(const std::string& value) { Description = value; }
    void setDeviceID(const std::string& value) { DeviceID = value; }
    void setHysteresis(std::uint32_t value) { Hysteresis = value; }
    void setIsLinear(bool value) { IsLinear = value; }
    void setLowerThresholdCritical(std::int32_t value) { LowerThresholdCritical = value; }
    void setLowerThresholdFatal(std::int32_t value) { LowerThresholdFatal = value; }
    void setLowerThresholdNonCritical(std::int32_t value) { LowerThresholdNonCritical = value; }
    void setMaxReadable(std::int32_t value) { MaxReadable = value; }
    void setMinReadable(std::int32_t value) { MinReadable = value; }
    void setName(const std::string& value) { Name = value; }
    void setNominalReading(std::int32_t value) { NominalReading = value; }
    void setOtherSensorTypeDescription(const std::string& value) { OtherSensorTypeDescription = value; }
    // An empty list leaves the property out of the instance.
    void setPossibleStates(const std::vector<std::string>& value) { PossibleStates = value; }
    void setRateUnits(std::uint16_t value) { RateUnits = value; }
    void setResolution(std::uint32_t value) { Resolution = value; }
    void setSensorType(std::uint16_t value) { SensorType = value; }
    void setUnitModifier(std::int32_t value) { UnitModifier = value; }
    void setUpperThresholdCritical(std::int32_t value) { UpperThresholdCritical = value; }
    void setUpperThresholdFatal(std::int32_t value) { UpperThresholdFatal = value; }
    void setUpperThresholdNonCritical(std::int32_t value) { UpperThresholdNonCritical = value; }

    // New broker objects keyed by Name; a failed broker call is thrown as its CMPIStatus.
    CMPIObjectPath* getObjectPath(const CMPIBroker* broker) const;
    CMPIInstance* getInstance(const CMPIBroker* broker) const;

private:
    // 32 bits hold a whole packed handle, 16 bits of map type above 16 bits of index. It appears
    // in neither the object path nor the instance.
    std::uint32_t handle;
    // The measures start at 0 and not at the no-value marker, so one that is never set is
    // published as 0.
    std::int32_t Accuracy = 0;
    std::uint16_t BaseUnits = 0;
    std::string Caption;
    std::int32_t CurrentReading = 0;
    std::string CurrentState;
    std::string Description;
    std::string DeviceID;
    std::uint32_t Hysteresis = 0;
    bool IsLinear = false;
    std::int32_t LowerThresholdCritical = 0;
    std::int32_t LowerThresholdFatal = 0;
    std::int32_t LowerThresholdNonCritical = 0;
    std::int32_t MaxReadable = 0;
    std::int32_t MinReadable = 0;
    std::string Name;
    std::int32_t NominalReading = 0;
    std::string OtherSensorTypeDescription;
    std::vector<std::string> PossibleStates;
    std::uint16_t RateUnits = 0;
    std::uint32_t Resolution = 0;
    std::uint16_t SensorType = 0;
    std::int32_t UnitModifier = 0;
    std::int32_t UpperThresholdCritical = 0;
    std::int32_t UpperThresholdFatal = 0;
    std::int32_t UpperThresholdNonCritical = 0;
};

#endif
