#include "ServiceProcessorProvider.h"

#include "LogFormat.h"

#include <qelservice/Log.h>

#include <cmpimacs.h>

#include <dlfcn.h>

#include <chrono>
#include <new>

namespace
{
// The count is never destroyed: a thread that outlived the destructor's wait (the library is then
// kept loaded) may still end it while the process's exit destroys static objects. It holds no
// memory of its own, so living in the library's storage leaks nothing.
alignas(IndicationThreadCount) unsigned char liveIndicationThreadsStorage[sizeof(IndicationThreadCount)];
}

IndicationThreadCount& ServiceProcessorProvider::liveIndicationThreads =
    *new (liveIndicationThreadsStorage) IndicationThreadCount;

namespace
{
// How long destruction waits for indication threads still delivering.
const std::chrono::milliseconds IndicationThreadBound(5000);

// Marks this library as never to be unloaded, for threads that may still run its code.
bool keepLibraryLoaded()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &self) == 0 || self.dli_fname == NULL)
        return false;
    // The reference taken here is never given back.
    return dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != NULL;
}
}

ServiceProcessorProvider::ServiceProcessorProvider()
    : initialised(false),
      broker(NULL),
      activeIndSubscriptions(0),
      indicationsEnabled(false),
      indCtx(NULL),
      service(NULL)
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::constructor");
}

ServiceProcessorProvider::~ServiceProcessorProvider()
{
    Log(LOG_DEBUG, "ServiceProcessorProvider::destructor - service=" QEL_PTRFMT, QEL_PTR(service));
    if (service != NULL)
    {
        // Stops the polling thread first, so no indication thread starts after this.
        LogQuick(LOG_DEBUG, "deleting service object");
        delete service;
        service = NULL;
    }
    if (indCtx != NULL)
    {
        if (liveIndicationThreads.waitUntilNone(IndicationThreadBound))
        {
            LogQuick(LOG_DEBUG, "deleting indication context object");
            CMRelease(indCtx.load());
        }
        else
        {
            // Releasing the context, or letting the library go, would pull both from under them.
            Log(LOG_ERROR,
                "ServiceProcessorProvider::destructor - %i indication threads still running: "
                "indication context kept, library %s",
                liveIndicationThreads.alive(), keepLibraryLoaded() ? "kept loaded" : "could not be kept loaded");
        }
        indCtx = NULL;
    }
    LogQuick(LOG_INFO, "ServiceProcessorProvider - provider destroyed");
    // The members go in reverse order of declaration: the LEDs, then the sensors.
}

void ServiceProcessorProvider::initialise(const CMPIContext*)
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::initialise");
    // Runs inside a factory call: nothing may be thrown back into the object manager, and a
    // provider that could not be built stays uninitialised.
    try
    {
        service = new (std::nothrow) CService();
    }
    catch (const std::bad_alloc&)
    {
        service = NULL;
    }
    if (service == NULL)
    {
        LogQuick(LOG_DEBUG, "failed to construct Service object");
        return;
    }
    try
    {
        initialised = startService();
    }
    catch (...)
    {
        LogQuick(LOG_ERROR, "ServiceProcessorProvider::initialise - Unknown Exception");
    }
    if (initialised)
        LogQuick(LOG_INFO, "ServiceProcessorProvider created and initialised");
}

bool ServiceProcessorProvider::startService()
{
    SERVICE_CODE code = service->Initialise();
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::initialize - Initialise Service Driver failed - sscode=0x%08x",
            static_cast<unsigned>(code));
        return false;
    }
    code = initSensorProvider();
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::initialize - initSensorProvider failed - sscode=0x%08x",
            static_cast<unsigned>(code));
        return false;
    }
    code = initLedProvider();
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::initialize - initLedProvider - sscode=0x%08x",
            static_cast<unsigned>(code));
        return false;
    }
    return true;
}
