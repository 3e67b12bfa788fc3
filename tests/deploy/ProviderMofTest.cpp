// What the provider really publishes, checked against the class definitions the object manager
// will hold: every property of every instance and indication is declared in its class with the
// type the provider set it with, and the object paths carry exactly the declared keys. An object
// manager that checks instances against their class would otherwise refuse or mangle them.
#include "MofReader.h"
#include "provider/ProviderFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Properties a class takes from its standard superclass, with their MOF types.
const std::map<std::string, std::map<std::string, std::string>> Inherited = {
    {"ZEB_SpNumericSensorAlert", {{"IndicationTime", "datetime"}}}};

// The MOF type that holds a value of a CMPI type; empty for a type a property cannot have.
std::string MofTypeOf(CMPIType type)
{
    bool const array = (type & CMPI_ARRAY) != 0;
    static const std::map<CMPIType, std::string> Types = {
        {CMPI_boolean, "boolean"}, {CMPI_char16, "char16"}, {CMPI_real32, "real32"},     {CMPI_real64, "real64"},
        {CMPI_uint8, "uint8"},     {CMPI_uint16, "uint16"}, {CMPI_uint32, "uint32"},     {CMPI_uint64, "uint64"},
        {CMPI_sint8, "sint8"},     {CMPI_sint16, "sint16"}, {CMPI_sint32, "sint32"},     {CMPI_sint64, "sint64"},
        {CMPI_chars, "string"},    {CMPI_string, "string"}, {CMPI_dateTime, "datetime"}};
    auto const found = Types.find(static_cast<CMPIType>(type & ~CMPI_ARRAY));
    return found == Types.end() ? std::string() : found->second + (array ? "[]" : "");
}

class ProviderMofTest : public ProviderTest
{
protected:
    void ExpectDeclared(const qel::broker::InstanceRecord& instance)
    {
        const MofClass* declared = m_Mof.Class(instance.ClassName());
        ASSERT_NE(declared, nullptr) << instance.ClassName() << " is not defined";
        for (const auto& [name, value] : instance.properties)
        {
            std::string declaration;
            if (const MofProperty* property = declared->Property(name))
                declaration = property->type + (property->isArray ? "[]" : "");
            else if (Inherited.count(declared->name) && Inherited.at(declared->name).count(name))
                declaration = Inherited.at(declared->name).at(name);
            else
            {
                ADD_FAILURE() << instance.ClassName() << "." << name << " is published but not declared";
                continue;
            }
            EXPECT_EQ(MofTypeOf(value.Type()), declaration) << instance.ClassName() << "." << name;
        }
        std::vector<std::string> keys, declaredKeys;
        for (const auto& key : instance.path.keys)
            keys.push_back(key.first);
        for (const MofProperty& property : declared->properties)
            if (property.Has("Key"))
                declaredKeys.push_back(property.name);
        EXPECT_EQ(keys, declaredKeys) << instance.ClassName();
    }

    MofFile m_Mof = ReadMofFile(QEL_DEPLOY_DATADIR "/qelsvcprov.mof");
};

TEST_F(ProviderMofTest, InstancesMatchTheirClasses)
{
    CreateBoth();
    for (const char* className : {kSensorClass, kLedClass})
    {
        Outcome const outcome = m_Provider.EnumerateInstances(ClassPath(className));
        ASSERT_TRUE(outcome.Ok()) << className;
        ASSERT_FALSE(outcome.result.instances.empty()) << className;
        for (const InstanceRecord& instance : outcome.result.instances)
            ExpectDeclared(instance);
    }
}

TEST_F(ProviderMofTest, AlertsMatchTheirClass)
{
    CreateBoth();
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    ASSERT_TRUE(m_Provider.EnableIndications().Ok());
    // The CPU fan stops, below its lower critical threshold.
    m_Emulator->SetReading(QELEMU_FAN, 0, 0);
    ASSERT_TRUE(m_Broker.WaitForIndications(1, kPatience));
    ASSERT_TRUE(m_Provider.DeActivateFilter(AlertFilter(), true).Ok());

    std::vector<qel::broker::IndicationRecord> const indications = m_Broker.Indications();
    ASSERT_FALSE(indications.empty());
    const InstanceRecord& alert = indications[0].instance;
    EXPECT_EQ(alert.ClassName(), kAlertClass);
    ExpectDeclared(alert);
    // The inherited time is there too, as the class promises.
    EXPECT_NE(alert.Property("IndicationTime"), nullptr);
}
}
