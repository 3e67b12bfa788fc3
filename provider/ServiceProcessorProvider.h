#ifndef QEL_PROVIDER_SERVICEPROCESSORPROVIDER_H
#define QEL_PROVIDER_SERVICEPROCESSORPROVIDER_H

#include "IndicationThreadCount.h"
#include "ZEB_LedAlarmDevice.h"
#include "ZEB_SpNumericSensor.h"

#include <qelservice/Service.h>

#include <cmpift.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The block handed to each indication thread; the thread owns and frees it.
struct IndicationThreadData
{
    const CMPIBroker* broker;
    CMPIContext* ind_ctx;
    std::string name;
    std::string state;
};

// The one provider object behind both CMPI interfaces: it owns the CService and the model of CIM
// values built from it. Every object-manager entry reaches it under drv_synch (see
// EntryPoints.cpp); only SensorStateChanged comes on the service library's polling thread.
class ServiceProcessorProvider : public ISensorStateListener
{
public:
    ServiceProcessorProvider();
    ~ServiceProcessorProvider() override;

    void setBroker(const CMPIBroker* objectManager) { broker = objectManager; }
    bool isInitialised() const { return initialised; }
    void initialise(const CMPIContext* ctx);

    // Model building.
    SERVICE_CODE initSensorProvider();
    SERVICE_CODE initLedProvider();
    static void getSensorTypeString(unsigned short type, std::string& out);

    // Instance operations.
    CMPIStatus enumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                 const CMPIObjectPath* ref);
    CMPIStatus enumInstances(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                             const CMPIObjectPath* ref, const char** properties);
    CMPIStatus getInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                           const CMPIObjectPath* ref, const char** properties);
    static bool isCimV2Namespace(const char* nameSpace);
    static int getZebInstanceClass(const char* className);
    void updateReading(ZEB_SpNumericSensor& sensor);
    void updateReading(ZEB_LedAlarmDevice& led);

    // Indications.
    CMPIStatus authorizeFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                               const char* className, const CMPIObjectPath* classPath, const char* owner);
    CMPIStatus mustPoll(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                        const char* className, const CMPIObjectPath* classPath);
    CMPIStatus activateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                              const char* className, const CMPIObjectPath* classPath, CMPIBoolean firstActivation);
    CMPIStatus deActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                                const char* className, const CMPIObjectPath* classPath, CMPIBoolean lastActivation);
    void enableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx);
    void disableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx);
    void indicationCleanup();
    static bool isZebIndicationClass(const char* className);

    void SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading) override;
    std::uint32_t getSensorIndexForHandle(unsigned long handle) const;
    void sendIndication(const std::string& name, const std::string& state);
    static void* indicateThread(void* data);

private:
    struct RequestTexts;

    // Start-up of the service and the building of the model; false at the first failure.
    bool startService();

    // The instance operations' shared frame: namespace and class tests, one handler around the
    // visit of the class's values in model order, the endings. `step` returns whether it
    // returned the value; with `firstOnly` the visit stops there.
    template <class Step>
    CMPIStatus serveRequest(const RequestTexts& texts, const CMPIResult* rslt, const CMPIObjectPath* ref,
                            bool firstOnly, Step step);
    template <class Value, class Step>
    void visitValues(std::vector<Value>& values, bool firstOnly, Step& step, bool& returnedAny);
    // The filter operations' class test on the class path; false: refused with `status` set.
    bool isIndicationClassPath(const char* logText, const CMPIObjectPath* classPath, CMPIStatus& status);
    // Instances made from the model under modelLock, as the polling thread writes sensor readings.
    CMPIInstance* instanceOf(const ZEB_SpNumericSensor& sensor);
    CMPIInstance* instanceOf(const ZEB_LedAlarmDevice& led);

    bool initialised;
    const CMPIBroker* broker;
    std::int32_t activeIndSubscriptions;
    // Both read by SensorStateChanged on the polling thread, written under drv_synch.
    // indicationsEnabled is what the object manager last said through enableIndications,
    // disableIndications or the indication cleanup.
    std::atomic<bool> indicationsEnabled;
    std::atomic<CMPIContext*> indCtx;
    CService* service;
    // Membership is fixed once built; the sensors' CurrentReading and CurrentState are guarded
    // by modelLock (the polling thread writes them). modelLock is never held while calling into
    // the service library, whose unregistering waits for a notification in progress.
    std::vector<ZEB_SpNumericSensor> sensors;
    std::vector<ZEB_LedAlarmDevice> leds;
    std::mutex modelLock;

    static IndicationThreadCount& liveIndicationThreads;
};

#endif
