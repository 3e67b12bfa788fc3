#include "ServiceProcessorProvider.h"

#include "BrokerCalls.h"
#include "LogFormat.h"

#include <qelservice/Log.h>

#include <cmpimacs.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace brokerCalls;

namespace
{
const CMPIStatus Ok = {CMPI_RC_OK, NULL};

const char IndicationClassName[] = "ZEB_SpNumericSensorAlert";
const std::uint32_t NoSensor = 0xFFFFFFFFu;

// The delivery thread comes from the platform, not from the broker's thread service: an object
// manager finds the broker behind that service through the calling thread, and this runs on the
// service library's polling thread, which the object manager does not know. It is joinable: the
// thread count joins it once it has ended.
bool startThread(IndicationThreadData* data)
{
    pthread_t thread;
    return pthread_create(&thread, NULL, &ServiceProcessorProvider::indicateThread, data) == 0;
}

// Builds the alert for one state change and delivers it on the attached context.
void deliverAlert(const CMPIBroker* broker, const CMPIContext* attached, const IndicationThreadData& data)
{
    CMPIInstance* alert = newInstance(broker, newObjectPath(broker, CimV2Namespace, IndicationClassName));
    setChars(alert, "Name", data.name);
    setChars(alert, "CurrentState", data.state);
    CMPIValue now = {};
    now.dateTime = newDateTime(broker);
    setProperty(alert, "IndicationTime", now, CMPI_dateTime);
    check(CBDeliverIndication(broker, attached, CimV2Namespace, alert));
}
}

bool ServiceProcessorProvider::isZebIndicationClass(const char* className)
{
    return className != NULL && std::strcmp(className, IndicationClassName) == 0;
}

bool ServiceProcessorProvider::isIndicationClassPath(const char* logText, const CMPIObjectPath* classPath,
                                                     CMPIStatus& status)
{
    // The class comes from the class path, not from the class-name argument.
    const char* className = classNameOf(classPath, status);
    Log(LOG_DEBUG, logText, orEmpty(className));
    if (isZebIndicationClass(className))
        return true;
    status = CMPIStatus{CMPI_RC_ERR_INVALID_CLASS, NULL};
    return false;
}

CMPIStatus ServiceProcessorProvider::authorizeFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*,
                                                     const char*, const CMPIObjectPath* classPath, const char*)
{
    CMPIStatus status = Ok;
    isIndicationClassPath("ServiceProcessorProvider::authorizeFilter - Object path: class = %s", classPath, status);
    return status;
}

CMPIStatus ServiceProcessorProvider::mustPoll(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*,
                                              const char*, const CMPIObjectPath*)
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::mustPoll - not supported");
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, NULL};
}

CMPIStatus ServiceProcessorProvider::activateFilter(CMPIIndicationMI*, const CMPIContext* ctx, const CMPISelectExp*,
                                                    const char*, const CMPIObjectPath* classPath,
                                                    CMPIBoolean firstActivation)
{
    CMPIStatus status = Ok;
    if (!isIndicationClassPath("ServiceProcessorProvider::activateFilter - Object path: class = %s", classPath, status))
        return status;
    if (firstActivation)
        LogQuick(LOG_DEBUG, "ServiceProcessorProvider::activateFilter - First activiation");
    Log(LOG_DEBUG, "ServiceProcessorProvider::activateFilter - current activeIndSubscriptions=%i",
        activeIndSubscriptions);
    const std::int32_t before = activeIndSubscriptions++;
    if (before <= 0)
    {
        if (indCtx == NULL)
        {
            indCtx = CBPrepareAttachThread(broker, ctx);
            Log(LOG_DEBUG, "Indication Thread Context: indCtx=%p", static_cast<const void*>(indCtx.load()));
        }
        service->RegisterSensorStateListener(this);
    }
    return status;
}

CMPIStatus ServiceProcessorProvider::deActivateFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*,
                                                      const char*, const CMPIObjectPath* classPath,
                                                      CMPIBoolean lastActivation)
{
    CMPIStatus status = Ok;
    if (!isIndicationClassPath("ServiceProcessorProvider::deActivateFilter - Object path: class = %s", classPath,
                               status))
        return status;
    if (lastActivation)
        LogQuick(LOG_DEBUG, "ServiceProcessorProvider::deActivateFilter - Last deActiviation");
    Log(LOG_DEBUG, "ServiceProcessorProvider::deActivateFilter - current activeIndSubscriptions=%i",
        activeIndSubscriptions);
    if (--activeIndSubscriptions <= 0)
    {
        // Unregistered, the provider hears of no change until the next first activation. The
        // enabled flag stays as the object manager last set it: SFCB neither disables
        // indications before the last deactivation nor enables them again after the next first
        // activation, so clearing it here would silence a re-made subscription for good. indCtx
        // stays for a later activation; only destruction releases it.
        service->UnregisterSensorStateListener(this);
    }
    return status;
}

void ServiceProcessorProvider::enableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx)
{
    Log(LOG_DEBUG, "ServiceProcessorProvider::enableIndications(%p,%p)", static_cast<const void*>(mi),
        static_cast<const void*>(ctx));
    indicationsEnabled = true;
}

void ServiceProcessorProvider::disableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx)
{
    Log(LOG_DEBUG, "ServiceProcessorProvider::disableIndications(%p,%p)", static_cast<const void*>(mi),
        static_cast<const void*>(ctx));
    indicationsEnabled = false;
}

void ServiceProcessorProvider::indicationCleanup()
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::indicationCleanup");
    indicationsEnabled = false;
    // Cleanup also reaches a provider whose CService could not be made: nothing is registered.
    if (service != NULL)
        service->UnregisterSensorStateListener(this);
}

std::uint32_t ServiceProcessorProvider::getSensorIndexForHandle(unsigned long handle) const
{
    for (std::uint32_t index = 0; index < sensors.size(); ++index)
        if (sensors[index].getHandle() == handle)
            return index;
    return NoSensor;
}

void ServiceProcessorProvider::SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading)
{
    // Runs on the service library's polling thread: nothing may be thrown back into it.
    try
    {
        Log(LOG_DEBUG, "ServiceProcessorProvider::SensorStateChanged(0x%08lx,%s,%lu)", handle, state.c_str(),
            reading);
        if (!indicationsEnabled || indCtx == NULL)
        {
            LogQuick(LOG_DEBUG,
                     "ServiceProcessorProvider::SensorStateChanged - indcations disabled or NULL indication context");
            return;
        }
        const std::uint32_t index = getSensorIndexForHandle(handle);
        if (index == NoSensor)
        {
            Log(LOG_ERROR, "ServiceProcessorProvider::SensorStateChanged - Associated sensor not found, Handle=0x%08lx",
                handle);
            return;
        }
        std::string name;
        {
            std::lock_guard<std::mutex> lock(modelLock);
            ZEB_SpNumericSensor& sensor = sensors[index];
            sensor.setCurrentReading(static_cast<std::int32_t>(reading));
            sensor.setCurrentState(state);
            name = sensor.getName();
        }
        sendIndication(name, state);
    }
    catch (const CMPIStatus& thrown)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::SensorStateChanged - sendIndication - CMPIStatus %i, %s",
            static_cast<int>(thrown.rc), messageText(thrown));
    }
    catch (...)
    {
        LogQuick(LOG_ERROR, "ServiceProcessorProvider::SensorStateChanged - sendIndication - Unknown Exception");
    }
}

void ServiceProcessorProvider::sendIndication(const std::string& name, const std::string& state)
{
    std::fprintf(stderr, "ServiceProcessorProvider::sendIndication(%s,%s)\n", name.c_str(), state.c_str());
    Log(LOG_DEBUG, "ServiceProcessorProvider::sendIndication(%s,%s)", name.c_str(), state.c_str());

    std::unique_ptr<IndicationThreadData> data(new IndicationThreadData{broker, indCtx, name, state});
    liveIndicationThreads.joinEnded();
    liveIndicationThreads.started();
    if (!startThread(data.get()))
    {
        // No thread took the block: it is still ours, and nobody will end the count.
        liveIndicationThreads.notStarted();
        throw CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
    }
    data.release();
    std::fputs("ServiceProcessorProvider::sendIndication - exit\n", stderr);
}

void* ServiceProcessorProvider::indicateThread(void* argument)
{
    std::unique_ptr<IndicationThreadData> data(static_cast<IndicationThreadData*>(argument));
    try
    {
        std::fprintf(stderr, "IndicateThread - " QEL_PTRFMT "\n", static_cast<std::uintptr_t>(pthread_self()));
        std::fprintf(stderr, "IndicateThread - name=%s, state=%s, ind_ctx=%p, broker=%p\n",
                     data->name.c_str(), data->state.c_str(), static_cast<const void*>(data->ind_ctx),
                     static_cast<const void*>(data->broker));

        // Preparing depends on no context of the calling thread in the object managers; every
        // other broker call of this thread waits for the attach.
        CMPIContext* attached = CBPrepareAttachThread(data->broker, data->ind_ctx);
        const CMPIStatus attach = attached != NULL ? CBAttachThread(data->broker, attached)
                                                   : CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
        if (attach.rc != CMPI_RC_OK)
        {
            Log(LOG_ERROR, "indicateThread - CMAttachThread: CMPIStatus %i", static_cast<int>(attach.rc));
            if (attached != NULL)
                CMRelease(attached);
        }
        else
        {
            try
            {
                deliverAlert(data->broker, attached, *data);
            }
            catch (const CMPIStatus& thrown)
            {
                Log(LOG_ERROR, "indicateThread - CMPIStatus %i, %s", static_cast<int>(thrown.rc),
                    messageText(thrown));
            }
            catch (...)
            {
                LogQuick(LOG_ERROR, "indicateThread - Unknown Exception");
            }
            CBDetachThread(data->broker, attached);
        }
    }
    catch (...)
    {
        // Nothing may leave a thread's start routine.
    }
    data.reset();
    std::fputs("IndicateThread - Exit\n", stderr);
    liveIndicationThreads.ended();
    return NULL;
}
