// A tiny provider for the broker's tests, named TestProvider. Class Test_Item (in the namespace
// of the request, keyed by Name) has the instances "alpha" and "beta"; indications of class
// Test_Alert come from threads of its own, started by TestProvider_Fire. A failed broker call
// ends an operation with that call's status. TestProvider_LastCall tells which slot ran last,
// with what.

#include <cmpimacs.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Set by the factory functions that the two stub macros near the end generate, when the broker
// creates an MI. The helpers that make broker objects pass it on, so none of them may run before a
// factory has.
const CMPIBroker* g_pBroker = nullptr;
// Prepared at the first activation, released by the indication cleanup.
CMPIContext* g_pIndicationContext = nullptr;
// The first instance of the last enumeration, kept past its call on purpose (TestProvider_TouchKept).
const CMPIInstance* g_pKept = nullptr;
// Holds one entry, replaced by Note. TestProvider_LastCall hands out a pointer into this very
// string, so a caller must copy the text before the next slot runs.
std::string g_LastCall;

const char* const kItemClass = "Test_Item";
const char* const kAlertClass = "Test_Alert";
const char* const kNames[] = {"alpha", "beta"};
// Being a constant and not the clock, it gives Taken the same value on every run: alpha gets it as
// it stands, beta gets it plus one.
const CMPIUint64 kTaken = 1700000000000000ULL;

// Carries a status from deep inside a helper up to Guarded. It has to be caught there, because the
// MI functions are called through C function tables and report by return value.
struct BrokerFailure
{
    CMPIStatus status;
};

// Must stand between a broker call and the first use of its result: the result pointer means
// nothing when the status is not OK.
void Check(const CMPIStatus& status)
{
    if (status.rc != CMPI_RC_OK) {
        throw BrokerFailure{status};
    }
}

CMPIStatus Status(CMPIrc rc)
{
    return CMPIStatus{rc, nullptr};
}

// Runs `body`; a failed broker call becomes the operation's status.
template <class Body>
CMPIStatus Guarded(Body body)
{
    // Leaving the body normally counts as success, so a body that wants to report a problem has to
    // throw a BrokerFailure. Other exception types are not translated here.
    try {
        body();
        return Status(CMPI_RC_OK);
    } catch (const BrokerFailure& failure) {
        return failure.status;
    }
}

// Takes the status of the call that produced the string, so that it is tested before the string is
// read. The characters are copied, and the result no longer depends on the lifetime of the
// broker's object.
std::string Text(CMPIString* string, const CMPIStatus& status)
{
    Check(status);
    CMPIStatus rc;
    const char* text = CMGetCharsPtr(string, &rc);
    Check(rc);
    return text;
}

std::string NameSpaceOf(const CMPIObjectPath* op)
{
    CMPIStatus rc;
    CMPIString* ns = CMGetNameSpace(op, &rc);
    return Text(ns, rc);
}

std::string ClassOf(const CMPIObjectPath* op)
{
    CMPIStatus rc;
    CMPIString* cls = CMGetClassName(op, &rc);
    return Text(cls, rc);
}

std::string KeyOf(const CMPIObjectPath* op)
{
    CMPIStatus rc;
    const CMPIData key = CMGetKey(op, "Name", &rc);
    Check(rc);
    // A key may come as bare characters or as a string object, and the two sit in different
    // members of the value union, so the type decides which one may be read.
    return key.type == CMPI_chars ? std::string(key.value.chars) : Text(key.value.string, rc);
}

// The new path belongs to the broker, which frees such objects when the MI call ends. That is why
// neither this function nor its callers release anything.
CMPIObjectPath* ItemPath(const std::string& ns, const char* name)
{
    CMPIStatus rc;
    CMPIObjectPath* path = CMNewObjectPath(g_pBroker, ns.c_str(), kItemClass, &rc);
    Check(rc);
    Check(CMAddKey(path, "Name", name, CMPI_chars));
    return path;
}

// Builds the whole instance anew at each call, with six properties of different CMPI types. The
// index selects the name from kNames and must be 0 or 1.
CMPIInstance* Item(const std::string& ns, int index)
{
    CMPIStatus rc;
    CMPIInstance* item = CMNewInstance(g_pBroker, ItemPath(ns, kNames[index]), &rc);
    Check(rc);
    // For CMPI_chars the value argument is the character pointer itself; the numbers, the array
    // and the date below are passed by address instead.
    Check(CMSetProperty(item, "Name", kNames[index], CMPI_chars));
    // Gives -40 for alpha and -39 for beta, so a reader that loses the sign is noticed.
    const CMPISint32 reading = -40 + index;
    Check(CMSetProperty(item, "Reading", &reading, CMPI_sint32));
    const CMPIUint16 units = 7;
    Check(CMSetProperty(item, "Units", &units, CMPI_uint16));
    const CMPIBoolean linear = index == 0;
    Check(CMSetProperty(item, "Linear", &linear, CMPI_boolean));
    // The size and element type are fixed here, so both elements must be set by position before
    // the array is handed over as CMPI_charsA.
    CMPIArray* states = CMNewArray(g_pBroker, 2, CMPI_chars, &rc);
    Check(rc);
    Check(CMSetArrayElementAt(states, 0, "Ok", CMPI_chars));
    Check(CMSetArrayElementAt(states, 1, "Critical", CMPI_chars));
    Check(CMSetProperty(item, "States", &states, CMPI_charsA));
    CMPIDateTime* taken = CMNewDateTimeFromBinary(g_pBroker, kTaken + static_cast<CMPIUint64>(index), 0, &rc);
    Check(rc);
    Check(CMSetProperty(item, "Taken", &taken, CMPI_dateTime));
    return item;
}

// Not std::to_string: its digit table is a unique symbol, which would keep the library from
// ever being unloaded.
std::string Number(unsigned number)
{
    // The largest 32-bit value, 4294967295, needs ten digits and the terminating zero, 11 of the
    // 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%u", number);
    return text;
}

void Note(const char* slot, const std::string& details = std::string())
{
    // Without details there is no trailing space: an ordinary cleanup is stored as "cleanup", one
    // with the flag set as "cleanup terminating".
    g_LastCall = details.empty() ? slot : std::string(slot) + " " + details;
}

// ---- Instance MI ----

CMPIStatus TestProviderCleanup(CMPIInstanceMI*, const CMPIContext* ctx, CMPIBoolean terminating)
{
    Note("cleanup", terminating ? "terminating" : "");
    return Guarded([&] {
        CMPIStatus rc;
        // The value of the entry is not used, only the status: a context without the invocation
        // flags makes the cleanup itself fail, which shows the caller what context it passed.
        CMGetContextEntry(ctx, CMPIInvocationFlags, &rc);
        Check(rc);
    });
}

CMPIStatus TestProviderEnumInstanceNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt,
                                         const CMPIObjectPath* op)
{
    Note("enumerateInstanceNames");
    return Guarded([&] {
        const std::string ns = NameSpaceOf(op);
        for (const char* name : kNames) {
            Check(CMReturnObjectPath(rslt, ItemPath(ns, name)));
        }
        // Tells the broker that the results are complete, so it comes after the last path. If
        // returning a path failed, Check has already left the body and this is not reached.
        Check(CMReturnDone(rslt));
    });
}

CMPIStatus TestProviderEnumInstances(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt,
                                     const CMPIObjectPath* op, const char**)
{
    Note("enumerateInstances");
    return Guarded([&] {
        const std::string ns = NameSpaceOf(op);
        for (int index = 0; index < 2; ++index) {
            CMPIInstance* item = Item(ns, index);
            if (index == 0) {
                g_pKept = item;
            }
            Check(CMReturnInstance(rslt, item));
        }
        Check(CMReturnDone(rslt));
    });
}

CMPIStatus TestProviderGetInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt,
                                   const CMPIObjectPath* op, const char**)
{
    Note("getInstance");
    // Starts as "not found" and changes only once the instance has been returned and the result
    // closed.
    CMPIrc found = CMPI_RC_ERR_NOT_FOUND;
    CMPIStatus status = Guarded([&] {
        const std::string key = KeyOf(op);
        for (int index = 0; index < 2; ++index) {
            if (key == kNames[index]) {
                Check(CMReturnInstance(rslt, Item(NameSpaceOf(op), index)));
                Check(CMReturnDone(rslt));
                found = CMPI_RC_OK;
            }
        }
    });
    // A broker failure outranks the search result. For a key "gamma" the body ends normally, the
    // status is OK and the caller gets CMPI_RC_ERR_NOT_FOUND.
    return status.rc == CMPI_RC_OK ? Status(found) : status;
}

CMPIStatus TestProviderCreateInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                      const CMPIObjectPath* op, const CMPIInstance* inst)
{
    // Records the key and the number of properties received, for example "createInstance alpha 6".
    // Nothing is stored; the call is noted and then refused.
    Note("createInstance", KeyOf(op) + " " + Number(CMGetPropertyCount(inst, nullptr)));
    return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus TestProviderModifyInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                      const CMPIObjectPath* op, const CMPIInstance* inst, const char**)
{
    Note("modifyInstance", KeyOf(op) + " " + Number(CMGetPropertyCount(inst, nullptr)));
    return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus TestProviderDeleteInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                      const CMPIObjectPath* op)
{
    Note("deleteInstance", KeyOf(op));
    return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus TestProviderExecQuery(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                 const char* query, const char* lang)
{
    Note("execQuery", std::string(lang) + " " + query);
    // This macro contains the return statement itself and builds the message string through the
    // broker, so the status carries a text, unlike those made by Status.
    CMReturnWithChars(g_pBroker, CMPI_RC_ERR_NOT_SUPPORTED, "no queries");
}

// ---- Indication MI ----

std::string FilterDetails(const CMPISelectExp* filter, const char* className, const CMPIObjectPath* classPath)
{
    CMPIStatus rc;
    CMPIString* query = CMGetSelExpString(filter, &rc);
    // Joins what the broker passed into one text, for example "SELECT * FROM Test_Alert /
    // Test_Alert / root/test:Test_Alert", so a test can compare all the arguments at once.
    return Text(query, rc) + " / " + className + " / " + NameSpaceOf(classPath) + ":" + ClassOf(classPath);
}

CMPIStatus ClassTest(const CMPIObjectPath* classPath)
{
    return Guarded([&] {
        // A foreign class is thrown like a broker failure, so both leave through Guarded. The
        // comparison is exact, including case.
        if (ClassOf(classPath) != kAlertClass) {
            throw BrokerFailure{Status(CMPI_RC_ERR_INVALID_CLASS)};
        }
    });
}

CMPIStatus TestProviderIndicationCleanup(CMPIIndicationMI*, const CMPIContext* ctx, CMPIBoolean terminating)
{
    Note("indicationCleanup", terminating ? "terminating" : "");
    // Done ahead of the guarded part, so the context is released even when reading the flags
    // fails. Clearing the pointer lets a later activation prepare a new one.
    if (g_pIndicationContext != nullptr) {
        CMRelease(g_pIndicationContext);
        g_pIndicationContext = nullptr;
    }
    return Guarded([&] {
        CMPIStatus rc;
        CMGetContextEntry(ctx, CMPIInvocationFlags, &rc);
        Check(rc);
    });
}

CMPIStatus TestProviderAuthorizeFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp* filter,
                                       const char* className, const CMPIObjectPath* classPath, const char* owner)
{
    Note("authorizeFilter", FilterDetails(filter, className, classPath) + " / " + owner);
    return ClassTest(classPath);
}

CMPIStatus TestProviderMustPoll(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp* filter,
                                const char* className, const CMPIObjectPath* classPath)
{
    Note("mustPoll", FilterDetails(filter, className, classPath));
    return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus TestProviderActivateFilter(CMPIIndicationMI*, const CMPIContext* ctx, const CMPISelectExp* filter,
                                      const char* className, const CMPIObjectPath* classPath, CMPIBoolean first)
{
    Note("activateFilter", FilterDetails(filter, className, classPath) + " / " + Number(first));
    CMPIStatus status = ClassTest(classPath);
    // Prepared once, and only for an accepted class; further activations reuse it. It is made here
    // because preparing needs the context of a running MI call, which the alert threads do not
    // have.
    if (status.rc == CMPI_RC_OK && g_pIndicationContext == nullptr) {
        g_pIndicationContext = CBPrepareAttachThread(g_pBroker, ctx);
        if (g_pIndicationContext == nullptr) {
            status = Status(CMPI_RC_ERR_FAILED);
        }
    }
    return status;
}

CMPIStatus TestProviderDeActivateFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp* filter,
                                        const char* className, const CMPIObjectPath* classPath, CMPIBoolean last)
{
    Note("deActivateFilter", FilterDetails(filter, className, classPath) + " / " + Number(last));
    // The prepared context stays even when the last filter goes; the indication cleanup is what
    // releases it.
    return ClassTest(classPath);
}

CMPIStatus TestProviderEnableIndications(CMPIIndicationMI*, const CMPIContext*)
{
    Note("enableIndications");
    return Status(CMPI_RC_OK);
}

CMPIStatus TestProviderDisableIndications(CMPIIndicationMI*, const CMPIContext*)
{
    Note("disableIndications");
    return Status(CMPI_RC_OK);
}

// One indication, on a thread of its own, as an object manager wants it: prepare, attach, make
// and deliver, detach (which frees the context); the context is released only when the attach
// failed.
void* DeliverAlert(void* argument)
{
    // Takes over the string allocated by TestProvider_Fire, so it is freed on every way out,
    // including the early return.
    const std::unique_ptr<std::string> name(static_cast<std::string*>(argument));
    // Derives a context for this thread alone from the shared one, so a filter must have been
    // activated before alerts are fired.
    CMPIContext* ctx = CBPrepareAttachThread(g_pBroker, g_pIndicationContext);
    if (ctx == nullptr) {
        return nullptr;
    }
    if (CBAttachThread(g_pBroker, ctx).rc == CMPI_RC_OK) {
        // The returned status is dropped, since nobody waits for this thread. Guarded still
        // matters: a failed call ends the delivery but not the function, so the detach below is
        // reached.
        Guarded([&] {
            CMPIStatus rc;
            CMPIObjectPath* path = CMNewObjectPath(g_pBroker, "root/test", kAlertClass, &rc);
            Check(rc);
            CMPIInstance* alert = CMNewInstance(g_pBroker, path, &rc);
            Check(rc);
            Check(CMSetProperty(alert, "Name", name->c_str(), CMPI_chars));
            CMPIDateTime* now = CMNewDateTime(g_pBroker, &rc);
            Check(rc);
            Check(CMSetProperty(alert, "IndicationTime", &now, CMPI_dateTime));
            Check(CBDeliverIndication(g_pBroker, ctx, "root/test", alert));
        });
        CBDetachThread(g_pBroker, ctx);
    } else {
        CMRelease(ctx);
    }
    return nullptr;
}

}  // namespace

// The macro pastes its prefix onto fixed slot names, such as TestProviderEnumInstances, so the
// functions above cannot be renamed freely. It also defines the exported factory that stores the
// broker in g_pBroker.
CMInstanceMIStub(TestProvider, TestProvider, g_pBroker, CMNoHook)
CMIndicationMIStub(TestProvider, TestProvider, g_pBroker, CMNoHook)

// Starts `count` detached threads, each delivering the indication "alert-<i>"; returns how
// many started. Called within an MI call: the broker's thread service needs a known thread.
extern "C" CMPI_EXPORT int TestProvider_Fire(int count)
{
    int started = 0;
    for (int i = 0; i < count; ++i) {
        auto* name = new std::string("alert-" + Number(static_cast<unsigned>(i)));
        // After a successful start the string belongs to DeliverAlert and may already be gone, so
        // it is deleted here only when no thread was started. The numbering still moves on after a
        // failure.
        if (g_pBroker->xft->newThread(DeliverAlert, name, 1) != nullptr) {
            ++started;
        } else {
            delete name;
        }
    }
    return started;
}

extern "C" CMPI_EXPORT const char* TestProvider_LastCall()
{
    return g_LastCall.c_str();
}

// Uses the kept instance: after its call has returned, a use after free.
extern "C" CMPI_EXPORT unsigned TestProvider_TouchKept()
{
    return CMGetPropertyCount(g_pKept, nullptr);
}
