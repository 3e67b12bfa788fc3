/*
 * Forwards the public service calls to one owned CServiceProcessor and logs the entry and result
 * of the operations. Initialise has to succeed first: until then the enumerate, information and
 * read calls answer SC_NOT_INITIALISED without reaching the processor, and the listener calls do
 * nothing beyond logging. m_bInit carries that state; it goes from false to true once and is not
 * reset here. Start-up runs under m_Mutex, while the other calls copy the flag once and use that
 * copy for both the log line and the decision.
 */
#include <qelservice/Service.h>

#include <qelservice/Log.h>

#include "LogFormat.h"
#include "ServiceProcessor.h"

namespace
{
// Gives the %x conversions the unsigned argument they expect; a bool passed through variable
// arguments would arrive as an int.
unsigned AsFlag(bool value)
{
    return value ? 1u : 0u;
}

// Hands the code back unchanged, so a method can wrap its forwarded call in the return statement.
// The call is evaluated as an argument, so the exit line is written after the operation has
// finished.
SERVICE_CODE LogExit(const char* operation, SERVICE_CODE code)
{
    Log(LOG_DEBUG, "CService::%s exit, sscode=0x%x", operation, static_cast<unsigned>(code));
    return code;
}
}

CService::CService() : m_bInit(false), m_pServiceProcessor(nullptr)
{
    Log(LOG_DEBUG, "CService constructor");
    pthread_mutex_init(&m_Mutex, nullptr);
    m_pServiceProcessor = new CServiceProcessor();
    Log(LOG_DEBUG, "CService constructed");
}

// No other call may still be running on this object: the processor and the mutex those calls use
// are both gone afterwards.
CService::~CService()
{
    Log(LOG_DEBUG, "CService destructor - m_pServiceProcessor=" QEL_PTRFMT, QEL_PTR(m_pServiceProcessor));
    delete m_pServiceProcessor;
    pthread_mutex_destroy(&m_Mutex);
    Log(LOG_DEBUG, "CService destroyed");
}

SERVICE_CODE CService::Initialise()
{
    pthread_mutex_lock(&m_Mutex);
    Log(LOG_DEBUG, "CService::Initialise, m_bInit=%x", AsFlag(m_bInit));
    SERVICE_CODE code = SC_OK;
    // A call after a successful start-up changes nothing and returns SC_OK. After a failed one the
    // flag is still false, so the processor is asked again, and it answers with the failure code
    // it kept.
    if (!m_bInit)
    {
        code = m_pServiceProcessor->Initialise();
        if (code == SC_OK)
            m_bInit = true;
    }
    pthread_mutex_unlock(&m_Mutex);
    return LogExit("Initialise", code);
}

SERVICE_CODE CService::EnumerateSensorHandles(CSensorHandleList& handles)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::EnumerateSensorHandles(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(&handles), AsFlag(init));
    return LogExit("EnumerateSensorHandles",
                   init ? m_pServiceProcessor->EnumerateSensorHandles(handles) : SC_NOT_INITIALISED);
}

SERVICE_CODE CService::EnumerateLedHandles(CLedHandleList& handles)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::EnumerateLedHandles(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(&handles), AsFlag(init));
    return LogExit("EnumerateLedHandles",
                   init ? m_pServiceProcessor->EnumerateLedHandles(handles) : SC_NOT_INITIALISED);
}

SERVICE_CODE CService::GetSensorInformation(unsigned long handle, CSensorInformation& information)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::GetSensorInformation(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle,
        QEL_PTR(&information), AsFlag(init));
    return LogExit("GetSensorInformation",
                   init ? m_pServiceProcessor->GetSensorInformation(handle, information) : SC_NOT_INITIALISED);
}

SERVICE_CODE CService::GetLedInformation(unsigned long handle, CLedInformation& information)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::GetLedInformation(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle, QEL_PTR(&information),
        AsFlag(init));
    return LogExit("GetLedInformation",
                   init ? m_pServiceProcessor->GetLedInformation(handle, information) : SC_NOT_INITIALISED);
}

SERVICE_CODE CService::ReadSensor(unsigned long handle, CSensorReading& reading)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::ReadSensor(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle, QEL_PTR(&reading), AsFlag(init));
    return LogExit("ReadSensor", init ? m_pServiceProcessor->ReadSensor(handle, reading) : SC_NOT_INITIALISED);
}

SERVICE_CODE CService::ReadLed(unsigned long handle, CLedReading& reading)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::ReadLed(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle, QEL_PTR(&reading), AsFlag(init));
    return LogExit("ReadLed", init ? m_pServiceProcessor->ReadLed(handle, reading) : SC_NOT_INITIALISED);
}

// A listener offered before a successful start-up is not remembered: there is no I/O unit yet to
// tell it anything.
void CService::RegisterSensorStateListener(ISensorStateListener* listener)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::RegisterSensorStateListener(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(listener),
        AsFlag(init));
    // A null listener is dropped here, so the processor is never handed one from this class.
    if (listener == nullptr)
        return;
    if (init)
        m_pServiceProcessor->RegisterSensorStateListener(listener);
    Log(LOG_DEBUG, "CService::RegisterSensorStateListener exit");
}

void CService::UnregisterSensorStateListener(ISensorStateListener* listener)
{
    const bool init = m_bInit;
    Log(LOG_DEBUG, "CService::UnregisterSensorStateListener(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(listener),
        AsFlag(init));
    if (listener == nullptr)
        return;
    // Before start-up no listener was passed on, so there is nothing to remove.
    if (init)
        m_pServiceProcessor->UnregisterSensorStateListener(listener);
    Log(LOG_DEBUG, "CService::UnregisterSensorStateListener exit");
}
