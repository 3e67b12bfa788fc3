/*
 * Calls one broker service after another through the CMPI macros and function tables, and expects
 * the same refusal from each. The services differ in how they report: by a returned status, by a
 * status argument beside a result, by an integer or by a bare pointer. Small adapters therefore
 * turn every outcome into one common form, and a single loop checks a table of named calls. The
 * objects the calls need are made first, inside a call scope, and the table's functions refer to
 * them.
 */
#include "qelbroker/Broker.h"

#include <cmpimacs.h>

#include <gtest/gtest.h>

#include <functional>

using qel::broker::Broker;

namespace {

// What a service call came to, whichever way it reported: the code, and whether the result was the
// empty value of its type.
struct Answer
{
    CMPIrc rc;
    bool nullResult;
};

Answer FromStatus(const CMPIStatus& status)
{
    // A service that returns only a status has no result that could be wrong, so the second half
    // of the check is met from the start.
    return {status.rc, true};
}

// Compares with T{}, which is a null pointer for the object results and zero for booleans, so one
// template serves both. The status is taken by reference on purpose: the callers write the service
// call and rc side by side, the order in which arguments are evaluated is open, and the reference
// is read only after both are done.
template <class T>
Answer FromResult(const T& result, const CMPIStatus& status)
{
    return {status.rc, result == T{}};
}

Answer FromData(const CMPIData& data, const CMPIStatus& status)
{
    // Both must hold: the type has to be CMPI_null and the state has to carry the null flag.
    // Either alone could still look like a value to a provider.
    return {status.rc, data.type == CMPI_null && CMIsNullValue(data)};
}

Answer FromCode(int code)
{
    // The thread functions return a plain int, which is read here as a CMPI code so that it can be
    // compared like the others.
    return {static_cast<CMPIrc>(code), true};
}

// For the slots that have no status to set.
Answer FromPointer(const void* result)
{
    // The expected code is filled in, so the shared check passes on it and the pointer alone
    // decides.
    return {CMPI_RC_ERR_NOT_SUPPORTED, result == nullptr};
}

// Only gives threadOnce a valid function to be handed.
void OnceRoutine()
{
}

}  // namespace

// Every service this broker does not offer answers CMPI_RC_ERR_NOT_SUPPORTED with a null
// result, whatever it is given.
TEST(UnsupportedServices, FailCleanlyWithNotSupported)
{
    Broker broker;
    // Stands in for a running MI call. It supplies the context and makes the path, instance,
    // filter and result used as arguments below.
    Broker::CallScope call(broker, "root/test");
    const CMPIBroker* mb = broker.Handle();
    const CMPIContext* ctx = call.Context();
    CMPIObjectPath* op = call.NewObjectPath({"root/test", "Test_Item"});
    CMPIInstance* inst = call.NewInstance({});
    CMPISelectExp* filter = call.NewSelectExp("SELECT * FROM Test_Alert", "WQL");
    qel::broker::ResultRecord record;
    CMPIResult* result = call.NewResult(record);
    const CMPIBrokerExtFT* xft = mb->xft;
    // The two thread-specific slots and destroyThreadKey get this zero-initialised key, since
    // createThreadKey is itself expected to refuse.
    CMPI_THREAD_KEY_TYPE key{};
    int once = 0;
    const CMPISint32 value = 1;
    CMPIStatus rc;

    // Nothing is called while the table is built; each entry runs in the loop below. The lambdas
    // capture by reference, so all they use must be declared above and live until the loop ends.
    // To cover another service, add a row with the adapter that fits its way of reporting.
    const std::pair<const char*, std::function<Answer()>> services[] = {
        {"enumerateInstanceNames", [&] { return FromResult(CBEnumInstanceNames(mb, ctx, op, &rc), rc); }},
        {"getInstance", [&] { return FromResult(CBGetInstance(mb, ctx, op, nullptr, &rc), rc); }},
        {"createInstance", [&] { return FromResult(CBCreateInstance(mb, ctx, op, inst, &rc), rc); }},
        {"modifyInstance", [&] { return FromStatus(CBModifyInstance(mb, ctx, op, inst, nullptr)); }},
        {"deleteInstance", [&] { return FromStatus(CBDeleteInstance(mb, ctx, op)); }},
        {"execQuery", [&] { return FromResult(mb->bft->execQuery(mb, ctx, op, "q", "WQL", &rc), rc); }},
        {"enumerateInstances", [&] { return FromResult(CBEnumInstances(mb, ctx, op, nullptr, &rc), rc); }},
        {"associators",
         [&] { return FromResult(CBAssociators(mb, ctx, op, nullptr, nullptr, nullptr, nullptr, nullptr, &rc), rc); }},
        {"associatorNames",
         [&] { return FromResult(CBAssociatorNames(mb, ctx, op, nullptr, nullptr, nullptr, nullptr, &rc), rc); }},
        {"references", [&] { return FromResult(CBReferences(mb, ctx, op, nullptr, nullptr, nullptr, &rc), rc); }},
        {"referenceNames", [&] { return FromResult(CBReferenceNames(mb, ctx, op, nullptr, nullptr, &rc), rc); }},
        {"invokeMethod", [&] { return FromData(CBInvokeMethod(mb, ctx, op, "m", nullptr, nullptr, &rc), rc); }},
        {"setProperty", [&] { return FromStatus(CBSetProperty(mb, ctx, op, "A", &value, CMPI_sint32)); }},
        {"getProperty", [&] { return FromData(CBGetProperty(mb, ctx, op, "A", &rc), rc); }},
        {"newArgs", [&] { return FromResult(CMNewArgs(mb, &rc), rc); }},
        {"newSelectExp", [&] { return FromResult(CMNewSelectExp(mb, "q", "WQL", nullptr, &rc), rc); }},
        {"classPathIsA", [&] { return FromResult(CMClassPathIsA(mb, op, "Test_Item", &rc), rc); }},
        {"toString", [&] { return FromResult(CDToString(mb, op, &rc), rc); }},
        {"isOfType", [&] { return FromResult(CDIsOfType(mb, op, "CMPIObjectPath", &rc), rc); }},
        {"getType", [&] { return FromResult(CDGetType(mb, op, &rc), rc); }},
        {"getMessage", [&] { return FromResult(mb->eft->getMessage(mb, "id", "text $0", &rc, 1, CMPI_sint32, 5), rc); }},
        {"logMessage", [&] { return FromStatus(CMLogMessage(mb, CMPI_SEV_INFO, "id", "text", nullptr)); }},
        {"trace", [&] { return FromStatus(CMTraceMessage(mb, CMPI_LEV_INFO, "component", "text", nullptr)); }},
        {"resolveFileName", [&] { return FromPointer(xft->resolveFileName("f")); }},
        {"exitThread", [&] { return FromCode(xft->exitThread(nullptr)); }},
        {"cancelThread", [&] { return FromCode(xft->cancelThread(nullptr)); }},
        {"threadOnce", [&] { return FromCode(xft->threadOnce(&once, OnceRoutine)); }},
        {"createThreadKey", [&] { return FromCode(xft->createThreadKey(&key, nullptr)); }},
        {"destroyThreadKey", [&] { return FromCode(xft->destroyThreadKey(key)); }},
        {"getThreadSpecific", [&] { return FromPointer(xft->getThreadSpecific(key)); }},
        {"setThreadSpecific", [&] { return FromCode(xft->setThreadSpecific(key, &once)); }},
        {"newMutex", [&] { return FromPointer(xft->newMutex(0)); }},
        {"newCondition", [&] { return FromPointer(xft->newCondition(0)); }},
        {"condWait", [&] { return FromCode(xft->condWait(nullptr, nullptr)); }},
        {"timedCondWait", [&] { return FromCode(xft->timedCondWait(nullptr, nullptr, nullptr)); }},
        {"signalCondition", [&] { return FromCode(xft->signalCondition(nullptr)); }},
        {"Result.clone", [&] { return FromResult(CMClone(result, &rc), rc); }},
        {"Instance.setPropertyFilter", [&] { return FromStatus(CMSetPropertyFilter(inst, nullptr, nullptr)); }},
        {"ObjectPath.getClassQualifier", [&] { return FromData(CMGetClassQualifier(op, "Key", &rc), rc); }},
        {"ObjectPath.getPropertyQualifier", [&] { return FromData(CMGetPropertyQualifier(op, "A", "Key", &rc), rc); }},
        {"ObjectPath.getMethodQualifier", [&] { return FromData(CMGetMethodQualifier(op, "m", "Key", &rc), rc); }},
        {"ObjectPath.getParameterQualifier",
         [&] { return FromData(CMGetParameterQualifier(op, "m", "p", "Key", &rc), rc); }},
        {"SelectExp.evaluate", [&] { return FromResult(CMEvaluateSelExp(filter, inst, &rc), rc); }},
        {"SelectExp.getDOC", [&] { return FromResult(CMGetDoc(filter, &rc), rc); }},
        {"SelectExp.getCOD", [&] { return FromResult(CMGetCod(filter, &rc), rc); }},
        {"SelectExp.evaluateUsingAccessor",
         [&] { return FromResult(CMEvaluateSelExpUsingAccessor(filter, nullptr, nullptr, &rc), rc); }},
    };
    for (const auto& service : services) {
        // All rows share this status. Without the reset, a service that forgot to set it would
        // pass on the refusal left by the row before.
        rc = CMPIStatus{CMPI_RC_OK, nullptr};
        const Answer answer = service.second();
        EXPECT_EQ(answer.rc, CMPI_RC_ERR_NOT_SUPPORTED) << service.first;
        EXPECT_TRUE(answer.nullResult) << service.first;
    }
    // The slots without a result only have to return.
    xft->lockMutex(nullptr);
    // Null handles are given here too; reaching the end of the test is the whole check for these
    // four.
    xft->unlockMutex(nullptr);
    xft->destroyMutex(nullptr);
    xft->destroyCondition(nullptr);
    // Refusing a service is an answer, not an error of the broker's own, so none of the calls
    // above may have left an entry.
    EXPECT_TRUE(broker.Errors().empty());
}
