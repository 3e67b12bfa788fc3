/*
 * Offers threads and sleeping to providers through the table of extended services. The working
 * entries first call EnterActive, which finds the state of the process's broker and reports the
 * call to it by name; a failure there ends the call. Otherwise the state starts or joins the
 * thread, while sleeping needs only the standard library.
 */
#include "ExtTable.h"

#include "BrokerState.h"
#include "NotSupported.h"

#include <chrono>
#include <thread>

namespace qel::broker {

namespace {

// These services get no broker handle: they serve the one broker of the process. Null, with
// the call counted, when that broker is missing or an armed fault fires.
BrokerState* EnterActive(const char* function, CMPIrc* fault)
{
    // The fault is written on both paths, so callers may leave their variable uninitialised:
    // CMPI_RC_ERR_FAILED without a state, otherwise whatever Enter answers.
    BrokerState* state = BrokerState::Active();
    *fault = state == nullptr ? CMPI_RC_ERR_FAILED : state->Enter(function);
    return *fault == CMPI_RC_OK ? state : nullptr;
}

CMPI_THREAD_TYPE newThread(CMPI_THREAD_RETURN(CMPI_THREAD_CDECL* start)(void*), void* parm, int detached)
{
    CMPIrc fault;
    BrokerState* state = EnterActive("newThread", &fault);
    // This slot has no status to fill, so a fault and a null start function look the same to the
    // caller: a null thread. The start function is tested only after the broker has been entered.
    if (state == nullptr || start == nullptr) {
        return nullptr;
    }
    return state->StartThread(start, parm, detached != 0);
}

int joinThread(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN* retval)
{
    CMPIrc fault;
    BrokerState* state = EnterActive("joinThread", &fault);
    // CMPI_RC_OK is 0, so returning the fault code as the int result reads as a failure.
    return state == nullptr ? fault : state->JoinThread(thread, retval);
}

int threadSleep(CMPIUint32 msec)
{
    CMPIrc fault;
    // The state itself is not used; entering it lets the call be counted and a fault fire. A fault
    // returns at once, without sleeping.
    if (EnterActive("threadSleep", &fault) == nullptr) {
        return fault;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return 0;
}

// The order must stay that of CMPIBrokerExtFT. Entries with the same signature could be swapped
// without a compile error.
CMPIBrokerExtFT s_Table = {
    CMPICurrentVersion,
    NotSupported<decltype(CMPIBrokerExtFT::resolveFileName)>::Call,
    newThread,
    joinThread,
    NotSupported<decltype(CMPIBrokerExtFT::exitThread)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::cancelThread)>::Call,
    threadSleep,
    NotSupported<decltype(CMPIBrokerExtFT::threadOnce)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::createThreadKey)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::destroyThreadKey)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::getThreadSpecific)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::setThreadSpecific)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::newMutex)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::destroyMutex)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::lockMutex)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::unlockMutex)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::newCondition)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::destroyCondition)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::condWait)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::timedCondWait)>::Call,
    NotSupported<decltype(CMPIBrokerExtFT::signalCondition)>::Call,
};

}  // namespace

CMPIBrokerExtFT* ExtTable::Get()
{
    return &s_Table;
}

}  // namespace qel::broker
