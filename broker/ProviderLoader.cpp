/*
 * Loads a provider library, creates its instance and indication interfaces through the factories
 * it exports, and forwards operations to them. Load comes first, then CreateInstanceMI or
 * CreateIndicationMI, then the operations of that interface; an operation without its interface
 * throws std::logic_error. Provider operations go through Run, which gives them a call scope for
 * their handles and turns the returned status into an Outcome. Each successful creation adds to a
 * count of owed cleanups, and Unload settles those counts and checks for provider threads before
 * it closes the library. The chosen Sequence decides how cleanups and the enabling of indications
 * are ordered.
 */
#include "qelbroker/ProviderLoader.h"

#include <dlfcn.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace qel::broker {

namespace {

// How long an unload waits for the provider's threads before it keeps the library loaded.
constexpr std::chrono::seconds kThreadEndLimit{10};

// A factory that does not set the status is seen to fail.
const CMPIStatus kUnsetStatus = {CMPI_RC_ERR_FAILED, nullptr};

void Record(Outcome& outcome, const CMPIStatus& status)
{
    outcome.rc = status.rc;
    outcome.hasMessage = status.msg != nullptr;
    outcome.message = Broker::MessageText(status);
}

}  // namespace

ProviderLoader::ProviderLoader(Broker& broker, std::string libraryPath, std::string providerName,
                               Sequence sequence)
    : m_Broker(broker)
    , m_LibraryPath(std::move(libraryPath))
    , m_ProviderName(std::move(providerName))
    , m_Sequence(sequence)
{
}

// The result is dropped: if a cleanup fails or provider threads remain, the library stays mapped
// after the loader is gone.
ProviderLoader::~ProviderLoader()
{
    Unload();
}

bool ProviderLoader::Load()
{
    if (m_pLibrary != nullptr) {
        return true;
    }
    // RTLD_NOW resolves undefined symbols here, so a missing function makes Load fail instead of
    // stopping the process in the middle of a provider call. RTLD_LOCAL keeps the library's
    // symbols from resolving references in libraries loaded later.
    m_pLibrary = dlopen(m_LibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        m_Error = dlerror();
        return false;
    }
    // For a provider named Foo the lookups are Foo_Create_InstanceMI and Foo_Create_IndicationMI.
    // One of the two is enough; the absent one stays null, and its Create method then throws.
    m_InstanceFactory = reinterpret_cast<InstanceFactory>(Symbol(m_ProviderName + "_Create_InstanceMI"));
    m_IndicationFactory = reinterpret_cast<IndicationFactory>(Symbol(m_ProviderName + "_Create_IndicationMI"));
    if (m_InstanceFactory == nullptr && m_IndicationFactory == nullptr) {
        m_Error = m_LibraryPath + " exports no factory of provider " + m_ProviderName;
        dlclose(m_pLibrary);
        // Back to null, so that a later Load opens the library again instead of reporting success
        // on a closed handle.
        m_pLibrary = nullptr;
        return false;
    }
    return true;
}

// Returns false with the reason in m_Error and the library still open, so it can be called again.
// If only running threads held it back, the cleanup counts are already zero and the retry goes
// straight to the thread check.
bool ProviderLoader::Unload()
{
    if (m_pLibrary == nullptr) {
        return true;
    }
    // Sfcb asks for one cleanup per interface, does not wait for threads and checks the balance
    // after closing. The other path repeats every owed cleanup, waits up to ten seconds and checks
    // the balance while the library is still mapped.
    if (m_Sequence == Sequence::Sfcb) {
        if (!IdleCleanups()) {
            return false;
        }
        // SFCB closes the library at once: a thread of the provider still running would be
        // left without its code.
        if (!m_Broker.WaitForThreads(std::chrono::milliseconds(0))) {
            m_Error = "provider threads still running at the idle unload: library left loaded";
            return false;
        }
        Close();
        // What the provider released as the library went counts too.
        m_Broker.CheckBalance();
        return true;
    }
    if (!OwedCleanups()) {
        return false;
    }
    // The provider's code must not be unmapped under its own threads.
    if (!m_Broker.WaitForThreads(kThreadEndLimit)) {
        m_Error = "provider threads still running: library left loaded";
        return false;
    }
    m_Broker.CheckBalance();
    Close();
    return true;
}

bool ProviderLoader::OwedCleanups()
{
    // Each pass either lowers the count by one, on OK, or returns, so two successful
    // CreateIndicationMI calls need two cleanups that answer OK. An owed cleanup implies a stored
    // interface, so RequireIndicationMI does not throw here; that matters because the destructor
    // also comes this way.
    while (m_IndicationCleanupsOwed > 0) {
        if (!IndicationCleanup().Ok()) {
            m_Error = "the indication cleanup failed: library left loaded";
            return false;
        }
    }
    while (m_InstanceCleanupsOwed > 0) {
        if (!InstanceCleanup().Ok()) {
            m_Error = "the instance cleanup failed: library left loaded";
            return false;
        }
    }
    return true;
}

// One cleanup per interface of the library, instance first, stopping at the first that does
// not answer OK (SFCB then keeps the provider process).
bool ProviderLoader::IdleCleanups()
{
    if (m_InstanceCleanupsOwed > 0) {
        const Outcome instance = InstanceCleanup(false);
        if (!instance.Ok()) {
            m_Error = "the idle instance cleanup answered " + std::to_string(instance.rc) + ": library left loaded";
            return false;
        }
    }
    if (m_IndicationCleanupsOwed > 0) {
        const Outcome indication = IndicationCleanup(false);
        if (!indication.Ok()) {
            m_Error =
                "the idle indication cleanup answered " + std::to_string(indication.rc) + ": library left loaded";
            return false;
        }
    }
    // One cleanup stands for all creations of an interface: after two CreateInstanceMI calls the
    // cleanup above lowers the count from 2 to 1, and this clears the rest. Otherwise an Unload
    // repeated because of running threads would clean up again.
    m_InstanceCleanupsOwed = 0;
    m_IndicationCleanupsOwed = 0;
    return true;
}

// The pointers into the library are cleared with it, so a later operation throws in
// RequireInstanceMI or RequireIndicationMI rather than calling unmapped code. The owed counts are
// not touched because both paths of Unload have brought them to zero by now.
void ProviderLoader::Close()
{
    dlclose(m_pLibrary);
    m_pLibrary = nullptr;
    m_InstanceFactory = nullptr;
    m_IndicationFactory = nullptr;
    m_pInstanceMI = nullptr;
    m_pIndicationMI = nullptr;
    m_ActiveFilters = 0;
    m_bIndicationsEnabled = false;
}

void* ProviderLoader::Symbol(const std::string& name) const
{
    return m_pLibrary == nullptr ? nullptr : dlsym(m_pLibrary, name.c_str());
}

// The outcome is declared before the scope because the result handle is given outcome.result to
// fill, which must outlive that handle. The callable makes its argument handles from the same
// scope, so they last until the provider has returned and its status has been recorded.
template <class Call>
Outcome ProviderLoader::Run(const std::string& nameSpace, Call&& call)
{
    Outcome outcome;
    Broker::CallScope scope(m_Broker, nameSpace);
    CMPIResult* result = scope.NewResult(outcome.result);
    // The message is read before the scope frees it.
    Record(outcome, call(scope, result));
    return outcome;
}

Outcome ProviderLoader::CreateInstanceMI()
{
    if (m_InstanceFactory == nullptr) {
        throw std::logic_error("no instance factory loaded");
    }
    return Run("", [this](Broker::CallScope& scope, CMPIResult*) {
        CMPIStatus status = kUnsetStatus;
        CMPIInstanceMI* mi = m_InstanceFactory(m_Broker.Handle(), scope.Context(), &status);
        // OK with a null interface counts as a failure; otherwise a cleanup would be owed for an
        // interface that does not exist.
        if (status.rc == CMPI_RC_OK && mi == nullptr) {
            status.rc = CMPI_RC_ERR_FAILED;
        }
        if (status.rc == CMPI_RC_OK) {
            m_pInstanceMI = mi;
            ++m_InstanceCleanupsOwed;
        }
        return status;
    });
}

Outcome ProviderLoader::CreateIndicationMI()
{
    if (m_IndicationFactory == nullptr) {
        throw std::logic_error("no indication factory loaded");
    }
    return Run("", [this](Broker::CallScope& scope, CMPIResult*) {
        CMPIStatus status = kUnsetStatus;
        CMPIIndicationMI* mi = m_IndicationFactory(m_Broker.Handle(), scope.Context(), &status);
        if (status.rc == CMPI_RC_OK && mi == nullptr) {
            status.rc = CMPI_RC_ERR_FAILED;
        }
        if (status.rc == CMPI_RC_OK) {
            m_pIndicationMI = mi;
            ++m_IndicationCleanupsOwed;
        }
        return status;
    });
}

// Operations call this before Run, so a missing interface throws before a call scope is opened.
CMPIInstanceMI* ProviderLoader::RequireInstanceMI() const
{
    if (m_pInstanceMI == nullptr) {
        throw std::logic_error("no instance MI: CreateInstanceMI first");
    }
    return m_pInstanceMI;
}

CMPIIndicationMI* ProviderLoader::RequireIndicationMI() const
{
    if (m_pIndicationMI == nullptr) {
        throw std::logic_error("no indication MI: CreateIndicationMI first");
    }
    return m_pIndicationMI;
}

Outcome ProviderLoader::EnumerateInstanceNames(const PathRecord& classPath)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->enumerateInstanceNames(mi, scope.Context(), result, scope.NewObjectPath(classPath));
    });
}

Outcome ProviderLoader::EnumerateInstances(const PathRecord& classPath, const char** properties)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->enumerateInstances(mi, scope.Context(), result, scope.NewObjectPath(classPath), properties);
    });
}

Outcome ProviderLoader::GetInstance(const PathRecord& instancePath, const char** properties)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(instancePath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->getInstance(mi, scope.Context(), result, scope.NewObjectPath(instancePath), properties);
    });
}

Outcome ProviderLoader::CreateInstance(const PathRecord& instancePath, const InstanceRecord& instance)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(instancePath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->createInstance(mi, scope.Context(), result, scope.NewObjectPath(instancePath),
                                      scope.NewInstance(instance));
    });
}

Outcome ProviderLoader::ModifyInstance(const PathRecord& instancePath, const InstanceRecord& instance,
                                       const char** properties)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(instancePath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->modifyInstance(mi, scope.Context(), result, scope.NewObjectPath(instancePath),
                                      scope.NewInstance(instance), properties);
    });
}

Outcome ProviderLoader::DeleteInstance(const PathRecord& instancePath)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(instancePath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->deleteInstance(mi, scope.Context(), result, scope.NewObjectPath(instancePath));
    });
}

Outcome ProviderLoader::ExecQuery(const PathRecord& classPath, const std::string& query, const std::string& language)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    return Run(classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult* result) {
        return mi->ft->execQuery(mi, scope.Context(), result, scope.NewObjectPath(classPath), query.c_str(),
                                 language.c_str());
    });
}

// Only an OK answer lowers the count, so a refused cleanup stays owed and Unload tries it again.
// The test for more than zero covers a direct call made when nothing is owed.
Outcome ProviderLoader::InstanceCleanup(bool terminating)
{
    CMPIInstanceMI* mi = RequireInstanceMI();
    Outcome outcome = Run("", [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->cleanup(mi, scope.Context(), terminating);
    });
    if (outcome.Ok() && m_InstanceCleanupsOwed > 0) {
        --m_InstanceCleanupsOwed;
    }
    return outcome;
}

// The indication calls hand no result handle to the provider, so only the status and its message
// come back in the outcome.
Outcome ProviderLoader::AuthorizeFilter(const FilterRequest& request)
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    return Run(request.classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->authorizeFilter(mi, scope.Context(), scope.NewSelectExp(request.query, request.language),
                                       request.className.c_str(), scope.NewObjectPath(request.classPath),
                                       request.owner.c_str());
    });
}

Outcome ProviderLoader::MustPoll(const FilterRequest& request)
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    return Run(request.classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->mustPoll(mi, scope.Context(), scope.NewSelectExp(request.query, request.language),
                                request.className.c_str(), scope.NewObjectPath(request.classPath));
    });
}

Outcome ProviderLoader::ActivateFilter(const FilterRequest& request, bool firstActivation)
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    return Run(request.classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->activateFilter(mi, scope.Context(), scope.NewSelectExp(request.query, request.language),
                                      request.className.c_str(), scope.NewObjectPath(request.classPath),
                                      firstActivation);
    });
}

Outcome ProviderLoader::DeActivateFilter(const FilterRequest& request, bool lastActivation)
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    return Run(request.classPath.nameSpace, [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->deActivateFilter(mi, scope.Context(), scope.NewSelectExp(request.query, request.language),
                                        request.className.c_str(), scope.NewObjectPath(request.classPath),
                                        lastActivation);
    });
}

Outcome ProviderLoader::EnableIndications()
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    return Run("", [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->enableIndications(mi, scope.Context());
    });
}

Outcome ProviderLoader::DisableIndications()
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    return Run("", [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->disableIndications(mi, scope.Context());
    });
}

Outcome ProviderLoader::IndicationCleanup(bool terminating)
{
    CMPIIndicationMI* mi = RequireIndicationMI();
    Outcome outcome = Run("", [&](Broker::CallScope& scope, CMPIResult*) {
        return mi->ft->cleanup(mi, scope.Context(), terminating);
    });
    if (outcome.Ok() && m_IndicationCleanupsOwed > 0) {
        --m_IndicationCleanupsOwed;
    }
    return outcome;
}

// Filters are counted over the whole loader, not per class or query. On a newly loaded library the
// first call activates with true, raises the count to 1 and enables indications; a second
// activates with false and does not enable again.
Outcome ProviderLoader::Subscribe(const FilterRequest& request)
{
    const bool first = m_ActiveFilters == 0;
    const Outcome activation = ActivateFilter(request, first);
    if (!activation.Ok()) {
        return activation;
    }
    ++m_ActiveFilters;
    // When the count has dropped to zero and rises again, Sfcb does not enable a second time,
    // since Unsubscribe left indications enabled; the other sequence enables at every step from
    // zero to one.
    const bool enable = m_Sequence == Sequence::Sfcb ? !m_bIndicationsEnabled : first;
    if (enable) {
        EnableIndications();
        m_bIndicationsEnabled = true;
    }
    return activation;
}

// With two filters active, the first call deactivates with false and lowers the count to 1; the
// second deactivates with true, and in the PerCall sequence indications are disabled before it. At
// a count of zero the provider is still called, with false, and the count stays at zero.
Outcome ProviderLoader::Unsubscribe(const FilterRequest& request)
{
    const bool last = m_ActiveFilters == 1;
    if (last && m_Sequence == Sequence::PerCall) {
        DisableIndications();
        m_bIndicationsEnabled = false;
    }
    const Outcome deactivation = DeActivateFilter(request, last);
    if (deactivation.Ok() && m_ActiveFilters > 0) {
        --m_ActiveFilters;
    }
    return deactivation;
}

}  // namespace qel::broker
