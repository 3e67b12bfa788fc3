#ifndef QEL_BROKER_PROVIDERLOADER_H
#define QEL_BROKER_PROVIDERLOADER_H

#include "qelbroker/Broker.h"
#include "qelbroker/FilterRequest.h"
#include "qelbroker/InstanceRecord.h"
#include "qelbroker/Outcome.h"
#include "qelbroker/PathRecord.h"

#include <cmpift.h>

#include <string>

namespace qel::broker {

// Loads a provider library as an object manager does and calls it through its tables: dlopen,
// the factories <Name>_Create_InstanceMI and <Name>_Create_IndicationMI found with dlsym, every
// operation through the returned function tables, cleanup, then dlclose.
//
// Each call runs in a CallScope of its own on the calling thread, with a fresh context, result
// and object path, so the broker objects of the call die when it returns. The Outcome holds the
// returned status (message included) and copies of what was returned.
//
// Calling an operation of an interface that was not created is a test mistake: std::logic_error.
//
// The sequence is that of one object manager, for the calls that the object managers order
// differently:
// - PerCall (as OpenPegasus): one cleanup owed for every factory call; a subscription's first
//   activation is followed by enableIndications, its last deactivation preceded by
//   disableIndications.
// - Sfcb (as SFCB 1.3): indications are enabled after the first activation the loaded library
//   sees and never disabled while it stays loaded, whatever the subscriptions do; unloading is
//   the idle unload: one cleanup, not terminating, for each interface created, however often its
//   factory was called (SFCB calls the instance factory once per class), then dlclose.
enum class Sequence { PerCall, Sfcb };

class ProviderLoader
{
public:
    ProviderLoader(Broker& broker, std::string libraryPath, std::string providerName,
                   Sequence sequence = Sequence::PerCall);
    ~ProviderLoader();  // Unload()
    ProviderLoader(const ProviderLoader&) = delete;
    ProviderLoader& operator=(const ProviderLoader&) = delete;

    // dlopen (immediate binding) and the factory lookup; false, with Error() set, when the
    // library does not load or exports neither factory.
    bool Load();
    // As an object manager does with an idle provider. PerCall: the cleanups still owed
    // (indication first), a wait for the threads the provider started, the balance check,
    // dlclose. Sfcb: the idle cleanups, dlclose with no wait (a provider thread still running
    // then fails the unload instead), the balance check. False, with Error() set and the library
    // left loaded, when a cleanup fails or threads keep running.
    bool Unload();
    bool IsLoaded() const { return m_pLibrary != nullptr; }
    const std::string& Error() const { return m_Error; }
    // Any other export of the library, or null.
    void* Symbol(const std::string& name) const;

    bool HasInstanceFactory() const { return m_InstanceFactory != nullptr; }
    bool HasIndicationFactory() const { return m_IndicationFactory != nullptr; }

    // A factory call; on success the MI is kept and one cleanup is owed for it.
    Outcome CreateInstanceMI();
    Outcome CreateIndicationMI();
    const CMPIInstanceMI* InstanceMI() const { return m_pInstanceMI; }
    const CMPIIndicationMI* IndicationMI() const { return m_pIndicationMI; }

    Outcome EnumerateInstanceNames(const PathRecord& classPath);
    Outcome EnumerateInstances(const PathRecord& classPath, const char** properties = nullptr);
    Outcome GetInstance(const PathRecord& instancePath, const char** properties = nullptr);
    Outcome CreateInstance(const PathRecord& instancePath, const InstanceRecord& instance);
    Outcome ModifyInstance(const PathRecord& instancePath, const InstanceRecord& instance,
                           const char** properties = nullptr);
    Outcome DeleteInstance(const PathRecord& instancePath);
    Outcome ExecQuery(const PathRecord& classPath, const std::string& query, const std::string& language);
    Outcome InstanceCleanup(bool terminating = false);

    Outcome AuthorizeFilter(const FilterRequest& request);
    Outcome MustPoll(const FilterRequest& request);
    Outcome ActivateFilter(const FilterRequest& request, bool firstActivation);
    Outcome DeActivateFilter(const FilterRequest& request, bool lastActivation);
    Outcome EnableIndications();
    Outcome DisableIndications();
    Outcome IndicationCleanup(bool terminating = false);

    // A subscription made or deleted, with the calls around its filter's activation that the
    // sequence makes; the activation's (deactivation's) outcome.
    Outcome Subscribe(const FilterRequest& request);
    Outcome Unsubscribe(const FilterRequest& request);

private:
    using InstanceFactory = CMPIInstanceMI* (*)(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
    using IndicationFactory = CMPIIndicationMI* (*)(const CMPIBroker*, const CMPIContext*, CMPIStatus*);

    // Runs `call(scope, result)` in a call scope of its own and records how it ended.
    template <class Call>
    Outcome Run(const std::string& nameSpace, Call&& call);
    CMPIInstanceMI* RequireInstanceMI() const;
    CMPIIndicationMI* RequireIndicationMI() const;
    bool OwedCleanups();
    bool IdleCleanups();
    void Close();

    Broker& m_Broker;
    std::string m_LibraryPath;
    std::string m_ProviderName;
    std::string m_Error;
    void* m_pLibrary = nullptr;
    InstanceFactory m_InstanceFactory = nullptr;
    IndicationFactory m_IndicationFactory = nullptr;
    CMPIInstanceMI* m_pInstanceMI = nullptr;
    CMPIIndicationMI* m_pIndicationMI = nullptr;
    unsigned m_InstanceCleanupsOwed = 0;
    unsigned m_IndicationCleanupsOwed = 0;
    Sequence m_Sequence;
    unsigned m_ActiveFilters = 0;
    bool m_bIndicationsEnabled = false;  // Sfcb: enableIndications was called since the load
};

}  // namespace qel::broker

#endif
