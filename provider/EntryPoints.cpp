// The CMPI entry points: the two factories the object manager looks up for provider
// ServiceProcessorProvider, the fifteen table functions, the use count and drv_synch.

#include "ServiceProcessorProvider.h"

#include <qelservice/Log.h>

#include <cmpift.h>
#include <cmpimacs.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>

extern "C" {
CMPI_EXPORT CMPIStatus drvInstanceCleanup(CMPIInstanceMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
CMPI_EXPORT CMPIStatus drvEnumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                            const CMPIObjectPath* ref);
CMPI_EXPORT CMPIStatus drvEnumInstances(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                        const CMPIObjectPath* ref, const char** properties);
CMPI_EXPORT CMPIStatus drvGetInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                      const CMPIObjectPath* ref, const char** properties);
CMPI_EXPORT CMPIStatus drvCreateInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                         const CMPIObjectPath* ref, const CMPIInstance* inst);
CMPI_EXPORT CMPIStatus drvModifyInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                         const CMPIObjectPath* ref, const CMPIInstance* inst,
                                         const char** properties);
CMPI_EXPORT CMPIStatus drvDeleteInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                         const CMPIObjectPath* ref);
CMPI_EXPORT CMPIStatus drvExecQuery(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                    const CMPIObjectPath* ref, const char* query, const char* lang);

CMPI_EXPORT CMPIStatus drvIndicationCleanup(CMPIIndicationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
CMPI_EXPORT CMPIStatus drvAuthorizeFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                                          const char* className, const CMPIObjectPath* classPath, const char* owner);
CMPI_EXPORT CMPIStatus drvMustPoll(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                                   const char* className, const CMPIObjectPath* classPath);
CMPI_EXPORT CMPIStatus drvActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                                         const char* className, const CMPIObjectPath* classPath,
                                         CMPIBoolean firstActivation);
CMPI_EXPORT CMPIStatus drvDeActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx,
                                           const CMPISelectExp* filter, const char* className,
                                           const CMPIObjectPath* classPath, CMPIBoolean lastActivation);
// The slot returns a status: a function returning nothing would unbalance the caller's stack on
// 32-bit x86, where the caller passes a hidden pointer for the returned structure.
CMPI_EXPORT CMPIStatus drvEnableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx);
CMPI_EXPORT CMPIStatus drvDisableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx);

CMPI_EXPORT CMPIInstanceMI* ServiceProcessorProvider_Create_InstanceMI(const CMPIBroker* broker,
                                                                       const CMPIContext* ctx, CMPIStatus* rc);
CMPI_EXPORT CMPIIndicationMI* ServiceProcessorProvider_Create_IndicationMI(const CMPIBroker* broker,
                                                                           const CMPIContext* ctx, CMPIStatus* rc);
}

namespace
{
// Serialises every entry through the tables and the factories; guards use_count and the
// provider object. `provider` itself is atomic because the entries log it before locking.
pthread_mutex_t drv_synch;
std::int32_t use_count = 0;
// The factory calls of each interface that no cleanup of it has ended yet (also under drv_synch).
// An object manager that shuts down cleans each interface up once, however often it called its
// factory (SFCB calls the instance factory once per class it serves), so a terminating cleanup
// ends every use of its interface; otherwise the provider would outlive the object manager.
std::int32_t instanceUses = 0;
std::int32_t indicationUses = 0;
std::atomic<ServiceProcessorProvider*> provider{NULL};

CMPIInstanceMIFT instMIFT__ = {
    CMPIVersion100,         CMPIVersion100,    "instanceServiceProcessorProvider",
    drvInstanceCleanup,     drvEnumInstanceNames, drvEnumInstances,
    drvGetInstance,         drvCreateInstance, drvModifyInstance,
    drvDeleteInstance,      drvExecQuery};

CMPIIndicationMIFT indMIFT__ = {
    CMPIVersion100,      CMPIVersion100,        "indicationServiceProcessorProvider",
    drvIndicationCleanup, drvAuthorizeFilter,   drvMustPoll,
    drvActivateFilter,   drvDeActivateFilter,  drvEnableIndications,
    drvDisableIndications};

// hdl names the provider once this MI's factory has made it; the entries never use it.
CMPIInstanceMI instanceMI = {NULL, &instMIFT__};
CMPIIndicationMI indicationMI = {NULL, &indMIFT__};

const CMPIStatus Ok = {CMPI_RC_OK, NULL};

void __incrUseCount()
{
    ++use_count;
}

void __decrUseCount(std::int32_t ending)
{
    use_count -= ending;
}

void __drv_synch()
{
    pthread_mutex_lock(&drv_synch);
}

void __drv_unsynch()
{
    pthread_mutex_unlock(&drv_synch);
}

// Holds drv_synch for a scope.
class DrvSynch
{
public:
    DrvSynch() { __drv_synch(); }
    ~DrvSynch() { __drv_unsynch(); }
    DrvSynch(const DrvSynch&) = delete;
    DrvSynch& operator=(const DrvSynch&) = delete;
};

// Called with drv_synch held; `ending` uses of the provider end.
void __drv_cleanup(std::int32_t ending)
{
    ServiceProcessorProvider* const current = provider;
    std::fprintf(stderr, "__drv_cleanup - provider=%p, use_count=%i\n", static_cast<const void*>(current), use_count);
    Log(LOG_DEBUG, "__drv_cleanup - provider=%p, use_count=%i", static_cast<const void*>(current), use_count);
    __decrUseCount(ending);
    if (use_count <= 0 && current != NULL)
    {
        delete current;
        provider = NULL;
        instanceUses = 0;
        indicationUses = 0;
        // No stale provider stays behind in the objects the object manager holds.
        instanceMI.hdl = NULL;
        indicationMI.hdl = NULL;
    }
}

// The library goes (or the process ends) while uses are still counted: no MI of it can be called
// again, so every use ends here. SFCB's idle unload comes this way: it cleans each interface up
// once, not terminating, however often it called its factory, then closes the library and ends
// its provider process. Counting per call stays right for object managers that clean up per
// call, and the provider, its polling thread and its device still go before the code does.
void __drv_unload()
{
    // Also reached once drv_synch is gone, at the process's exit: then no provider is left.
    if (provider == NULL)
        return;
    DrvSynch lock;
    if (provider == NULL)
        return;
    Log(LOG_INFO, "__drv_unload - provider=%p, use_count=%i: unloaded with uses left",
        static_cast<const void*>(provider.load()), use_count);
    __drv_cleanup(use_count > 1 ? use_count : 1);
}

// At the process's exit the unload hook runs only once every static object is gone, the logging
// facility's and the service library's too. This one is made at the first factory call, after
// them, so the exit destroys it first and the provider goes while they still work.
struct ExitHook
{
    ExitHook() = default;
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;
    ~ExitHook() { __drv_unload(); }
};

void armExitHook()
{
    static ExitHook hook;
}

// No exception may cross into the object manager: one that escapes an entry fails it.
template <class Call>
CMPIStatus noThrow(const char* entry, Call call)
{
    try
    {
        return call();
    }
    catch (...)
    {
        Log(LOG_ERROR, "%s - Unknown Exception", entry);
        return CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
    }
}

// The factories: make and initialise the provider at the first call, count every call that
// finds or makes one, and always hand back the MI.
template <class MI>
MI* createMI(const char* factory, MI& mi, std::int32_t& uses, const CMPIBroker* broker, const CMPIContext* ctx,
             CMPIStatus* rc)
{
    noThrow(factory, [&] {
        DrvSynch lock;
        const int version = broker != NULL && broker->eft != NULL ? broker->eft->ftVersion : 0;
        std::fprintf(stderr, "%s, broker=%p, version=%i\n", factory, static_cast<const void*>(broker), version);
        std::fprintf(stderr, "%s - pid=%i\n", factory, static_cast<int>(getpid()));
        Log(LOG_DEBUG, "%s, broker=%p, version=%i", factory, static_cast<const void*>(broker), version);
        if (provider == NULL)
        {
            ServiceProcessorProvider* const made = new (std::nothrow) ServiceProcessorProvider();
            provider = made;
            if (made == NULL)
                Log(LOG_ERROR, "%s - Provider malloc failed", factory);
            else
            {
                made->setBroker(broker);
                mi.hdl = made;
                made->initialise(ctx);
            }
        }
        if (provider != NULL)
        {
            __incrUseCount();
            ++uses;
            armExitHook();
        }
        return Ok;
    });
    if (rc != NULL)
        rc->rc = CMPI_RC_OK;
    return &mi;
}

// The entries that need an initialised provider: refused with CMPI_RC_ERR_METHOD_NOT_AVAILABLE
// otherwise. What is returned never carries a message.
template <class Call>
CMPIStatus guarded(const char* entry, const char* debugText, Call call)
{
    return noThrow(entry, [&] {
        Log(LOG_DEBUG, debugText, static_cast<const void*>(provider.load()));
        DrvSynch lock;
        ServiceProcessorProvider* const current = provider;
        if (current == NULL || !current->isInitialised())
            return CMPIStatus{CMPI_RC_ERR_METHOD_NOT_AVAILABLE, NULL};
        return CMPIStatus{call(*current).rc, NULL};
    });
}

CMPIStatus unsupported(const char* text)
{
    std::puts(text);
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, NULL};
}

// The cleanups: one use of the provider ends; the last one destroys it.
template <class BeforeCleanup>
CMPIStatus cleanup(const char* entry, const char* text, CMPIBoolean terminating, std::int32_t& uses,
                   BeforeCleanup beforeCleanup)
{
    return noThrow(entry, [&] {
        ServiceProcessorProvider* const logged = provider;
        std::fprintf(stderr, text, static_cast<const void*>(logged), terminating);
        std::fputc('\n', stderr);
        Log(LOG_DEBUG, text, static_cast<const void*>(logged), terminating);
        DrvSynch lock;
        ServiceProcessorProvider* const current = provider;
        if (current != NULL)
        {
            beforeCleanup(*current);
            const std::int32_t ending = terminating && uses > 1 ? uses : 1;
            uses = uses > ending ? uses - ending : 0;
            __drv_cleanup(ending);
        }
        return Ok;
    });
}

__attribute__((constructor)) void CONSTRUCTOR()
{
    std::fputs("CONSTRUCTOR\n", stderr);
    pthread_mutex_init(&drv_synch, NULL);
    use_count = 0;
}

__attribute__((destructor)) void DESTRUCTOR()
{
    std::fputs("DESTRUCTOR\n", stderr);
    __drv_unload();
    pthread_mutex_destroy(&drv_synch);
}
}

CMPIInstanceMI* ServiceProcessorProvider_Create_InstanceMI(const CMPIBroker* broker, const CMPIContext* ctx,
                                                           CMPIStatus* rc)
{
    return createMI("ServiceProcessorProvider_Create_InstanceMI", instanceMI, instanceUses, broker, ctx, rc);
}

CMPIIndicationMI* ServiceProcessorProvider_Create_IndicationMI(const CMPIBroker* broker, const CMPIContext* ctx,
                                                               CMPIStatus* rc)
{
    return createMI("ServiceProcessorProvider_Create_IndicationMI", indicationMI, indicationUses, broker, ctx, rc);
}

CMPIStatus drvInstanceCleanup(CMPIInstanceMI*, const CMPIContext*, CMPIBoolean terminating)
{
    return cleanup("drvInstanceCleanup", "drvInstanceCleanup - provider=%p, terminating=%x", terminating,
                   instanceUses, [](ServiceProcessorProvider&) {});
}

CMPIStatus drvEnumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                const CMPIObjectPath* ref)
{
    std::fprintf(stderr, "drvEnumInstanceNames - provider=%p\n", static_cast<const void*>(provider.load()));
    return guarded("drvEnumInstanceNames", "drvEnumInstanceNames - provider=%p",
                   [&](ServiceProcessorProvider& p) { return p.enumInstanceNames(mi, ctx, rslt, ref); });
}

CMPIStatus drvEnumInstances(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                            const CMPIObjectPath* ref, const char** properties)
{
    return guarded("drvEnumInstances", "drvEnumInstances - provider=%p",
                   [&](ServiceProcessorProvider& p) { return p.enumInstances(mi, ctx, rslt, ref, properties); });
}

CMPIStatus drvGetInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                          const CMPIObjectPath* ref, const char** properties)
{
    return guarded("drvGetInstance", "drvGetInstance - provider=%p",
                   [&](ServiceProcessorProvider& p) { return p.getInstance(mi, ctx, rslt, ref, properties); });
}

CMPIStatus drvCreateInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                             const CMPIInstance*)
{
    return unsupported("drvCreateInstance - Unsupported");
}

CMPIStatus drvModifyInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                             const CMPIInstance*, const char**)
{
    return unsupported("drvModifyInstance - Unsupported");
}

CMPIStatus drvDeleteInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*)
{
    return unsupported("drvDeleteInstance - Unsupported");
}

CMPIStatus drvExecQuery(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                        const char*)
{
    return unsupported("drvExecQuery - Unsupported");
}

CMPIStatus drvIndicationCleanup(CMPIIndicationMI*, const CMPIContext*, CMPIBoolean terminating)
{
    return cleanup("drvIndicationCleanup", "drvIndicationCleanup - provider=%p, terminating=%x",
                   terminating, indicationUses, [](ServiceProcessorProvider& p) { p.indicationCleanup(); });
}

CMPIStatus drvAuthorizeFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                              const char* className, const CMPIObjectPath* classPath, const char* owner)
{
    return guarded("drvAuthorizeFilter", "drvAuthorizeFilter - provider=%p", [&](ServiceProcessorProvider& p) {
        return p.authorizeFilter(mi, ctx, filter, className, classPath, owner);
    });
}

CMPIStatus drvMustPoll(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                       const char* className, const CMPIObjectPath* classPath)
{
    return guarded("drvMustPoll", "drvMustPoll - provider=%p", [&](ServiceProcessorProvider& p) {
        return p.mustPoll(mi, ctx, filter, className, classPath);
    });
}

CMPIStatus drvActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                             const char* className, const CMPIObjectPath* classPath, CMPIBoolean firstActivation)
{
    return guarded("drvActivateFilter", "drvActivateFilter - provider=%p", [&](ServiceProcessorProvider& p) {
        return p.activateFilter(mi, ctx, filter, className, classPath, firstActivation);
    });
}

CMPIStatus drvDeActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                               const char* className, const CMPIObjectPath* classPath, CMPIBoolean lastActivation)
{
    return guarded("drvDeActivateFilter", "drvDeActivateFilter - provider=%p",
                   [&](ServiceProcessorProvider& p) {
                       return p.deActivateFilter(mi, ctx, filter, className, classPath, lastActivation);
                   });
}

CMPIStatus drvEnableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx)
{
    // Refused or not, enabling answers OK: the object manager expects no other answer here.
    guarded("drvEnableIndications", "enableIndications - provider=%p", [&](ServiceProcessorProvider& p) {
        p.enableIndications(mi, ctx);
        return Ok;
    });
    return Ok;
}

CMPIStatus drvDisableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx)
{
    guarded("drvDisableIndications", "drvDisableIndications - provider=%p", [&](ServiceProcessorProvider& p) {
        p.disableIndications(mi, ctx);
        return Ok;
    });
    return Ok;
}
