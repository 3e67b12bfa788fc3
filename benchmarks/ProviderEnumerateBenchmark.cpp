// An enumeration of every sensor instance through the provider (libqelsvcprov loaded by path,
// called through its instance table) against a baseline that builds the same instances with the
// same properties directly through the same broker: path, key, instance, every property, the
// returns. What the provider adds is its lock, the reading of each sensor through the service
// library and its log calls. Both run in alternating batches in the same loop; the service
// library's cache is warm, refreshed once per 500 ms as for any caller.

#include "BenchRun.h"

#include "support/EmulatorControl.h"

#include "qelbroker/Broker.h"
#include "qelbroker/ProviderLoader.h"

#include <cmpimacs.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using qel::broker::InstanceRecord;
using qel::broker::Value;

constexpr int BatchSize = 8;
const char NameSpace[] = "root/cimv2";
const char SensorClass[] = "ZEB_SpNumericSensor";

// One property as the baseline sets it.
struct PlannedProperty
{
    std::string name;
    CMPIType type;
    CMPIValue value;  // numbers and booleans
    std::string text;
    std::vector<std::string> elements;  // CMPI_charsA
};

struct PlannedInstance
{
    std::string name;
    std::vector<PlannedProperty> properties;
};

PlannedProperty Plan(const std::string& name, const Value& value)
{
    PlannedProperty property{name, value.Type(), {}, {}, {}};
    switch (value.Type())
    {
    case CMPI_boolean: property.value.boolean = value.AsBoolean(); break;
    case CMPI_uint16: property.value.uint16 = static_cast<CMPIUint16>(value.AsUnsigned()); break;
    case CMPI_uint32: property.value.uint32 = static_cast<CMPIUint32>(value.AsUnsigned()); break;
    case CMPI_sint32: property.value.sint32 = static_cast<CMPISint32>(value.AsSigned()); break;
    case CMPI_chars: property.text = value.Text(); break;
    case CMPI_charsA:
        for (const Value& element : value.Elements())
            property.elements.push_back(element.Text());
        break;
    default: throw std::runtime_error("the provider published a property of an unplanned type: " + name);
    }
    return property;
}

std::vector<PlannedInstance> Plan(const std::vector<InstanceRecord>& instances)
{
    std::vector<PlannedInstance> plans;
    for (const InstanceRecord& instance : instances)
    {
        PlannedInstance plan{instance.Property("Name")->Text(), {}};
        for (const auto& property : instance.properties)
            plan.properties.push_back(Plan(property.first, property.second));
        plans.push_back(plan);
    }
    return plans;
}

// The broker calls the provider makes for the same instances, and nothing else.
__attribute__((noinline)) bool BuildDirectly(const CMPIBroker* broker, const CMPIResult* result,
                                             const std::vector<PlannedInstance>& plans)
{
    for (const PlannedInstance& plan : plans)
    {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        CMPIObjectPath* path = CMNewObjectPath(broker, NameSpace, SensorClass, &status);
        if (status.rc != CMPI_RC_OK)
            return false;
        CMAddKey(path, "Name", plan.name.c_str(), CMPI_chars);
        CMPIInstance* instance = CMNewInstance(broker, path, &status);
        if (status.rc != CMPI_RC_OK)
            return false;
        for (const PlannedProperty& property : plan.properties)
        {
            if (property.type == CMPI_chars)
                status = CMSetProperty(instance, property.name.c_str(), property.text.c_str(), CMPI_chars);
            else if (property.type == CMPI_charsA)
            {
                CMPIValue array = {};
                array.array = CMNewArray(broker, static_cast<CMPICount>(property.elements.size()), CMPI_chars, &status);
                if (status.rc != CMPI_RC_OK)
                    return false;
                for (CMPICount index = 0; index < property.elements.size(); ++index)
                    CMSetArrayElementAt(array.array, index, property.elements[index].c_str(), CMPI_chars);
                status = CMSetProperty(instance, property.name.c_str(), &array, CMPI_charsA);
            }
            else
                status = CMSetProperty(instance, property.name.c_str(), &property.value, property.type);
            if (status.rc != CMPI_RC_OK)
                return false;
        }
        CMReturnInstance(result, instance);
    }
    CMReturnDone(result);
    return true;
}

double Microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

void BM_ProviderEnumerateSensors(benchmark::State& state)
{
    try
    {
        // The terminal back at its start-up state before the provider opens it.
        EmulatorControl emulator;
        qel::broker::Broker broker;
        qel::broker::ProviderLoader provider(broker, QEL_PROVIDER_PATH, "ServiceProcessorProvider");
        if (!provider.Load())
            return BenchRun::Fail(state, provider.Error());
        if (!provider.CreateInstanceMI().Ok())
            return BenchRun::Fail(state, "the instance factory failed");
        const qel::broker::PathRecord sensors(NameSpace, SensorClass);
        const qel::broker::Outcome first = provider.EnumerateInstances(sensors);
        if (!first.Ok() || first.result.instances.empty())
            return BenchRun::Fail(state, "the provider enumerated no sensors");
        const std::vector<PlannedInstance> plans = Plan(first.result.instances);

        Clock::duration providerTime{};
        Clock::duration baselineTime{};
        long failures = 0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            for (int i = 0; i < BatchSize; ++i)
            {
                const qel::broker::Outcome outcome = provider.EnumerateInstances(sensors);
                failures += !outcome.Ok() || outcome.result.instances.size() != plans.size();
            }
            const auto providerDone = Clock::now();
            for (int i = 0; i < BatchSize; ++i)
            {
                // As the loader runs every call: a scope of its own with a fresh result.
                qel::broker::ResultRecord record;
                qel::broker::Broker::CallScope scope(broker, NameSpace);
                failures += !BuildDirectly(broker.Handle(), scope.NewResult(record), plans);
                failures += record.instances.size() != plans.size();
            }
            const auto baselineDone = Clock::now();
            providerTime += providerDone - start;
            baselineTime += baselineDone - providerDone;
            state.SetIterationTime(std::chrono::duration<double>(providerDone - start).count());
        }
        if (failures != 0)
            return BenchRun::Fail(state, "an enumeration failed or returned another number of instances");

        const double enumerations = static_cast<double>(state.iterations()) * BatchSize;
        state.SetItemsProcessed(static_cast<int64_t>(enumerations));
        state.counters["instances"] = static_cast<double>(plans.size());
        state.counters["provider_us"] = Microseconds(providerTime) / enumerations;
        state.counters["baseline_us"] = Microseconds(baselineTime) / enumerations;
        state.counters["ratio"] = Microseconds(providerTime) / Microseconds(baselineTime);
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}
}

// Time per batch of BatchSize enumerations through the provider.
BENCHMARK(BM_ProviderEnumerateSensors)->UseManualTime()->Unit(benchmark::kMicrosecond);
