/*
 * CMPI function tables: the broker's services, the encapsulated types an object manager hands to
 * a provider, and the management-interface (MI) tables a provider hands back.
 *
 * The object manager calls through these tables by position, so the slots stay in this order
 * with these types; an encapsulated object is its handle followed by its table.
 */
#ifndef CMPIFT_H
#define CMPIFT_H

#include "cmpidt.h"
#include "cmpios.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out the calls between an object manager and a provider as structs of function pointers. A
   request enters through an MI table with a context and an object path; the provider reads them
   through their own tables, builds answers with the broker's factories and, outside the indication
   interface, hands them to a result object. A provider can also call back into the object manager
   through the broker's first table, and use its thread and lock services through the third.
   Failures of object operations come back as a returned CMPIStatus or, where a slot returns a
   value, through a status pointer argument. */
struct timespec;

/* ---- Broker ------------------------------------------------------------------------------ */

struct _CMPIBroker {
    /* The handle stays first here and in the encapsulated objects below, because CMIsNullObject in
       cmpimacs.h reads the first pointer of whatever it is given and takes NULL there for a null
       object. */
    void *hdl;
    /* The CB macros of cmpimacs.h go through bft. The factory, type, log and trace macros go
       through eft. */
    CMPIBrokerFT *bft;
    CMPIBrokerEncFT *eft;
    /* No macro in cmpimacs.h wraps this table, so its slots are called directly, as in
       mb->xft->lockMutex(mutex). */
    CMPIBrokerExtFT *xft;
};

/* Thread registration, indication delivery and up-calls to other providers. */
struct _CMPIBrokerFT {
    /* This table opens with capabilities, then version and name, while the other two broker tables
       open with ftVersion. Code that reads a version from the first int of a table cannot treat
       this one alike. */
    unsigned int brokerCapabilities;
    int brokerVersion;
    const char *brokerName;

    /* Starting a thread that will use the broker takes two steps. The thread that already has a
       context calls this slot to get a second context, then passes that one to the new thread; the
       two threads must not share one context. */
    CMPIContext *(*prepareAttachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    /* Runs on the new thread itself, with the context from prepareAttachThread, before that thread
       makes its first other broker call. */
    CMPIStatus (*attachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    /* Pairs with attachThread on the same thread and context, once the thread's last other broker
       call is done. */
    CMPIStatus (*detachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    /* An indication has no request waiting for it, so there is no result object here: the
       namespace and the instance go straight to the object manager, and the status tells only how
       the delivery went. */
    CMPIStatus (*deliverIndication)(const CMPIBroker *mb, const CMPIContext *ctx,
                                    const char *ns, const CMPIInstance *ind);

    /* The up-calls mirror the MI operations, but hand the answer back as a return value instead of
       filling a CMPIResult. Check rc before using the returned enumeration. */
    CMPIEnumeration *(*enumerateInstanceNames)(const CMPIBroker *mb, const CMPIContext *ctx,
                                               const CMPIObjectPath *op, CMPIStatus *rc);
    /* properties is a NULL-terminated array of names that limits what the instance carries; a NULL
       array asks for no such limit. */
    CMPIInstance *(*getInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const char **properties,
                                 CMPIStatus *rc);
    /* Returns the path of the new instance, so that the caller learns its keys even when they were
       chosen by the provider that created it. */
    CMPIObjectPath *(*createInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                      const CMPIObjectPath *op, const CMPIInstance *inst,
                                      CMPIStatus *rc);
    /* Has no object to return, so the status is the return value and properties takes the last
       place. With a property list, only the listed properties are to be changed. */
    CMPIStatus (*modifyInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const CMPIInstance *inst,
                                 const char **properties);
    CMPIStatus (*deleteInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op);
    CMPIEnumeration *(*execQuery)(const CMPIBroker *mb, const CMPIContext *ctx,
                                  const CMPIObjectPath *op, const char *query, const char *lang,
                                  CMPIStatus *rc);
    /* Stands after execQuery here but directly after enumerateInstanceNames in CMPIInstanceMIFT.
       The two tables therefore need separate positional initializers. */
    CMPIEnumeration *(*enumerateInstances)(const CMPIBroker *mb, const CMPIContext *ctx,
                                           const CMPIObjectPath *op, const char **properties,
                                           CMPIStatus *rc);
    /* The four class and role strings narrow the search; NULL leaves that criterion open.
       assocClass and role concern the association and the part op plays in it, resultClass and
       resultRole the object at the far end. */
    CMPIEnumeration *(*associators)(const CMPIBroker *mb, const CMPIContext *ctx,
                                    const CMPIObjectPath *op, const char *assocClass,
                                    const char *resultClass, const char *role,
                                    const char *resultRole, const char **properties,
                                    CMPIStatus *rc);
    CMPIEnumeration *(*associatorNames)(const CMPIBroker *mb, const CMPIContext *ctx,
                                        const CMPIObjectPath *op, const char *assocClass,
                                        const char *resultClass, const char *role,
                                        const char *resultRole, CMPIStatus *rc);
    /* Returns the association objects themselves rather than the objects they lead to, so
       resultClass here names an association class, and there is no assocClass or resultRole. */
    CMPIEnumeration *(*references)(const CMPIBroker *mb, const CMPIContext *ctx,
                                   const CMPIObjectPath *op, const char *resultClass,
                                   const char *role, const char **properties, CMPIStatus *rc);
    CMPIEnumeration *(*referenceNames)(const CMPIBroker *mb, const CMPIContext *ctx,
                                       const CMPIObjectPath *op, const char *resultClass,
                                       const char *role, CMPIStatus *rc);
    /* Three things come back: the method's own return value as the CMPIData, its output parameters
       in out, and the outcome of the call in rc. A method can run and still return a value that
       means failure, so look at rc first and then at the data. */
    CMPIData (*invokeMethod)(const CMPIBroker *mb, const CMPIContext *ctx,
                             const CMPIObjectPath *op, const char *method, const CMPIArgs *in,
                             CMPIArgs *out, CMPIStatus *rc);
    /* Takes value and type apart, whereas setProperty in CMPIPropertyMIFT receives them joined in
       one CMPIData. */
    CMPIStatus (*setProperty)(const CMPIBroker *mb, const CMPIContext *ctx,
                              const CMPIObjectPath *op, const char *name, const CMPIValue *value,
                              CMPIType type);
    CMPIData (*getProperty)(const CMPIBroker *mb, const CMPIContext *ctx,
                            const CMPIObjectPath *op, const char *name, CMPIStatus *rc);
};

/* Factories of encapsulated objects and type services. */
struct _CMPIBrokerEncFT {
    int ftVersion;

    CMPIInstance *(*newInstance)(const CMPIBroker *mb, const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIObjectPath *(*newObjectPath)(const CMPIBroker *mb, const char *ns, const char *cn,
                                     CMPIStatus *rc);
    CMPIArgs *(*newArgs)(const CMPIBroker *mb, CMPIStatus *rc);
    CMPIString *(*newString)(const CMPIBroker *mb, const char *data, CMPIStatus *rc);
    /* max fixes the number of elements and type is the type of one element, without the array
       flag. With max 3 the valid indexes are 0, 1 and 2. */
    CMPIArray *(*newArray)(const CMPIBroker *mb, CMPICount max, CMPIType type, CMPIStatus *rc);
    CMPIDateTime *(*newDateTime)(const CMPIBroker *mb, CMPIStatus *rc);
    /* binTime counts microseconds. With interval false it is a point in time counted from the
       start of 1970 in UTC; with interval true it is a length of time. So 90000000 is either 90
       seconds after that start or a span of one minute and thirty seconds. */
    CMPIDateTime *(*newDateTimeFromBinary)(const CMPIBroker *mb, CMPIUint64 binTime,
                                           CMPIBoolean interval, CMPIStatus *rc);
    CMPIDateTime *(*newDateTimeFromChars)(const CMPIBroker *mb, const char *utcTime,
                                          CMPIStatus *rc);
    /* Gives two results: the parsed expression as the return value and, through projection, the
       array of property names the query selects. */
    CMPISelectExp *(*newSelectExp)(const CMPIBroker *mb, const char *query, const char *lang,
                                   CMPIArray **projection, CMPIStatus *rc);
    /* Answers true for the class named by type and also for classes derived from it, so it is the
       test to use where a subclass is acceptable. */
    CMPIBoolean (*classPathIsA)(const CMPIBroker *mb, const CMPIObjectPath *op,
                                const char *type, CMPIStatus *rc);
    /* Takes any encapsulated object as a plain pointer, as isOfType and getType do. The compiler
       cannot catch a pointer to something else here. */
    CMPIString *(*toString)(const CMPIBroker *mb, const void *object, CMPIStatus *rc);
    CMPIBoolean (*isOfType)(const CMPIBroker *mb, const void *object, const char *type,
                            CMPIStatus *rc);
    CMPIString *(*getType)(const CMPIBroker *mb, const void *object, CMPIStatus *rc);
    /* The compiler does not check the arguments after count against msgId or defMsg. count is all
       the callee has to tell how many substitution values follow, so it must agree with the call. */
    CMPIString *(*getMessage)(const CMPIBroker *mb, const char *msgId, const char *defMsg,
                              CMPIStatus *rc, CMPICount count, ...);
    /* The message has two places, text for plain characters and string for an encapsulated string,
       so a caller can log either without converting it first. */
    CMPIStatus (*logMessage)(const CMPIBroker *mb, int severity, const char *id,
                             const char *text, const CMPIString *string);
    CMPIStatus (*trace)(const CMPIBroker *mb, int level, const char *component,
                        const char *text, const CMPIString *string);
};

/* Operating-system services: threads, thread-specific data, mutexes and conditions. */
struct _CMPIBrokerExtFT {
    /* The slots below take no broker argument, unlike those of the other two broker tables, so
       code that has only this table pointer can still call them. */
    int ftVersion;

    char *(*resolveFileName)(const char *filename);

    /* parm reaches start unchanged, and the new thread may read it after this call has returned,
       so it must not point at a local variable of a function that may end first. A thread started
       with detached set cannot be joined. */
    CMPI_THREAD_TYPE (*newThread)(CMPI_THREAD_RETURN (CMPI_THREAD_CDECL *start)(void *),
                                  void *parm, int detached);
    /* For threads started without detached. It waits for the thread to end and stores the value
       the thread returned or gave to exitThread. */
    int (*joinThread)(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN *retval);
    int (*exitThread)(CMPI_THREAD_RETURN returnCode);
    int (*cancelThread)(CMPI_THREAD_TYPE thread);
    /* The time is in milliseconds: 1500 sleeps for one and a half seconds. */
    int (*threadSleep)(CMPIUint32 msec);
    /* once must be the same variable for all threads that race for init, so it needs static
       storage. A local variable would let init run again in each call. */
    int (*threadOnce)(int *once, void (*init)(void));

    /* One key serves all threads, and each thread sees its own value under it. cleanup receives a
       thread's value when that thread ends, which makes it the place to free per-thread memory. */
    int (*createThreadKey)(CMPI_THREAD_KEY_TYPE *key, void (*cleanup)(void *));
    int (*destroyThreadKey)(CMPI_THREAD_KEY_TYPE key);
    void *(*getThreadSpecific)(CMPI_THREAD_KEY_TYPE key);
    int (*setThreadSpecific)(CMPI_THREAD_KEY_TYPE key, void *value);

    CMPI_MUTEX_TYPE (*newMutex)(int opt);
    void (*destroyMutex)(CMPI_MUTEX_TYPE mutex);
    /* Locking and unlocking return nothing, so a caller gets no sign of failure. Each lock needs
       its unlock on every path out of the guarded code, early returns included. */
    void (*lockMutex)(CMPI_MUTEX_TYPE mutex);
    void (*unlockMutex)(CMPI_MUTEX_TYPE mutex);

    CMPI_COND_TYPE (*newCondition)(int opt);
    void (*destroyCondition)(CMPI_COND_TYPE cond);
    /* Call it with the mutex held. The wait gives the mutex up and takes it again before
       returning, so the condition the caller waits for may have changed: test it in a loop, not
       once. */
    int (*condWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex);
    /* struct timespec is only declared in this header, which is enough for a pointer. A caller
       that fills one in includes the system's time header. */
    int (*timedCondWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex, struct timespec *wait);
    /* Wakes a waiting thread. Change the shared state under the mutex before signalling, or the
       woken thread finds its condition still unmet and waits again. */
    int (*signalCondition)(CMPI_COND_TYPE cond);
};

/* ---- Context ----------------------------------------------------------------------------- */

struct _CMPIContext {
    void *hdl;
    CMPIContextFT *ft;
};

/* Named values that accompany a request. An entry can be read by name, or by position with
   getEntryCount giving the upper bound: with 3 entries the positions are 0 to 2. */
struct _CMPIContextFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIContext *ctx);
    CMPIContext *(*clone)(const CMPIContext *ctx, CMPIStatus *rc);
    CMPIData (*getEntry)(const CMPIContext *ctx, const char *name, CMPIStatus *rc);
    /* name is an output: it receives the entry's name, while the returned CMPIData carries the
       value and type. */
    CMPIData (*getEntryAt)(const CMPIContext *ctx, CMPICount index, CMPIString **name,
                           CMPIStatus *rc);
    CMPICount (*getEntryCount)(const CMPIContext *ctx, CMPIStatus *rc);
    /* The context is const although an entry is added. The const covers only the handle and table
       pointers in the struct, not the data behind the handle; the same holds for addArg and for
       setProperty of an instance. */
    CMPIStatus (*addEntry)(const CMPIContext *ctx, const char *name, const CMPIValue *value,
                           const CMPIType type);
};

/* ---- Result ------------------------------------------------------------------------------ */

struct _CMPIResult {
    void *hdl;
    CMPIResultFT *ft;
};

/* The channel for a provider's answers. A provider calls a return slot once for each item, so an
   enumeration of three instances makes three returnInstance calls, and then calls returnDone to
   close the sequence. */
struct _CMPIResultFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIResult *rslt);
    CMPIResult *(*clone)(const CMPIResult *rslt, CMPIStatus *rc);
    CMPIStatus (*returnData)(const CMPIResult *rslt, const CMPIValue *value, const CMPIType type);
    CMPIStatus (*returnInstance)(const CMPIResult *rslt, const CMPIInstance *inst);
    CMPIStatus (*returnObjectPath)(const CMPIResult *rslt, const CMPIObjectPath *ref);
    CMPIStatus (*returnDone)(const CMPIResult *rslt);
};

/* ---- String ------------------------------------------------------------------------------ */

struct _CMPIString {
    void *hdl;
    CMPIStringFT *ft;
};

struct _CMPIStringFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIString *st);
    CMPIString *(*clone)(const CMPIString *st, CMPIStatus *rc);
    /* The characters belong to the string object. Do not free them, and copy them if they are
       needed after the string is released. */
    const char *(*getCharPtr)(const CMPIString *st, CMPIStatus *rc);
};

/* ---- Array ------------------------------------------------------------------------------- */

struct _CMPIArray {
    void *hdl;
    CMPIArrayFT *ft;
};

struct _CMPIArrayFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIArray *ar);
    CMPIArray *(*clone)(const CMPIArray *ar, CMPIStatus *rc);
    CMPICount (*getSize)(const CMPIArray *ar, CMPIStatus *rc);
    /* Gives the type of one element. The CMPIData that holds the array as a whole has the
       CMPI_ARRAY flag in its type as well. */
    CMPIType (*getSimpleType)(const CMPIArray *ar, CMPIStatus *rc);
    CMPIData (*getElementAt)(const CMPIArray *ar, CMPICount index, CMPIStatus *rc);
    /* type describes what value points to and must match the element type given to newArray. index
       must be below getSize, because setting an element does not lengthen the array. */
    CMPIStatus (*setElementAt)(CMPIArray *ar, CMPICount index, const CMPIValue *value,
                               CMPIType type);
};

/* ---- Instance ---------------------------------------------------------------------------- */

struct _CMPIInstance {
    void *hdl;
    CMPIInstanceFT *ft;
};

struct _CMPIInstanceFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIInstance *inst);
    CMPIInstance *(*clone)(const CMPIInstance *inst, CMPIStatus *rc);
    CMPIData (*getProperty)(const CMPIInstance *inst, const char *name, CMPIStatus *rc);
    CMPIData (*getPropertyAt)(const CMPIInstance *inst, CMPICount index, CMPIString **name,
                              CMPIStatus *rc);
    CMPICount (*getPropertyCount)(const CMPIInstance *inst, CMPIStatus *rc);
    CMPIStatus (*setProperty)(const CMPIInstance *inst, const char *name,
                              const CMPIValue *value, CMPIType type);
    CMPIObjectPath *(*getObjectPath)(const CMPIInstance *inst, CMPIStatus *rc);
    /* Both lists are NULL-terminated. After this call, setProperty skips properties outside
       propertyList, so a provider can set everything it knows and let the filter drop the rest;
       set the filter before the properties. keys names the key properties. */
    CMPIStatus (*setPropertyFilter)(CMPIInstance *inst, const char **propertyList,
                                    const char **keys);
    CMPIStatus (*setObjectPath)(CMPIInstance *inst, const CMPIObjectPath *op);
};

/* ---- Object path ------------------------------------------------------------------------- */

struct _CMPIObjectPath {
    void *hdl;
    CMPIObjectPathFT *ft;
};

/* Names a class or an instance: host, namespace, class name and keys. A path without keys names a
   class, which is what the enumerating operations work from. */
struct _CMPIObjectPathFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIObjectPath *op);
    CMPIObjectPath *(*clone)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setNameSpace)(CMPIObjectPath *op, const char *ns);
    CMPIString *(*getNameSpace)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setHostname)(CMPIObjectPath *op, const char *hn);
    CMPIString *(*getHostname)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setClassName)(CMPIObjectPath *op, const char *cn);
    CMPIString *(*getClassName)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*addKey)(CMPIObjectPath *op, const char *name, const CMPIValue *value,
                         const CMPIType type);
    CMPIData (*getKey)(const CMPIObjectPath *op, const char *name, CMPIStatus *rc);
    CMPIData (*getKeyAt)(const CMPIObjectPath *op, CMPICount index, CMPIString **name,
                         CMPIStatus *rc);
    CMPICount (*getKeyCount)(const CMPIObjectPath *op, CMPIStatus *rc);
    /* Copies the namespace only. The next slot copies the host too, so choose by whether op must
       keep its own host. */
    CMPIStatus (*setNameSpaceFromObjectPath)(CMPIObjectPath *op, const CMPIObjectPath *src);
    CMPIStatus (*setHostAndNameSpaceFromObjectPath)(CMPIObjectPath *op,
                                                    const CMPIObjectPath *src);
    CMPIData (*getClassQualifier)(const CMPIObjectPath *op, const char *qName, CMPIStatus *rc);
    CMPIData (*getPropertyQualifier)(const CMPIObjectPath *op, const char *pName,
                                     const char *qName, CMPIStatus *rc);
    CMPIData (*getMethodQualifier)(const CMPIObjectPath *op, const char *methodName,
                                   const char *qName, CMPIStatus *rc);
    CMPIData (*getParameterQualifier)(const CMPIObjectPath *op, const char *mName,
                                      const char *pName, const char *qName, CMPIStatus *rc);
    CMPIString *(*toString)(const CMPIObjectPath *op, CMPIStatus *rc);
};

/* ---- Date and time ----------------------------------------------------------------------- */

struct _CMPIDateTime {
    void *hdl;
    CMPIDateTimeFT *ft;
};

struct _CMPIDateTimeFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIDateTime *dt);
    CMPIDateTime *(*clone)(const CMPIDateTime *dt, CMPIStatus *rc);
    /* Microseconds, in the same scale newDateTimeFromBinary takes. Two hours make 7200000000,
       which no longer fits in 32 bits, so keep the result in a CMPIUint64. isInterval tells
       whether it is a length or a point in time. */
    CMPIUint64 (*getBinaryFormat)(const CMPIDateTime *dt, CMPIStatus *rc);
    CMPIString *(*getStringFormat)(const CMPIDateTime *dt, CMPIStatus *rc);
    CMPIBoolean (*isInterval)(const CMPIDateTime *dt, CMPIStatus *rc);
};

/* ---- Method arguments -------------------------------------------------------------------- */

struct _CMPIArgs {
    void *hdl;
    CMPIArgsFT *ft;
};

struct _CMPIArgsFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIArgs *as);
    CMPIArgs *(*clone)(const CMPIArgs *as, CMPIStatus *rc);
    CMPIStatus (*addArg)(const CMPIArgs *as, const char *name, const CMPIValue *value,
                         const CMPIType type);
    CMPIData (*getArg)(const CMPIArgs *as, const char *name, CMPIStatus *rc);
    CMPIData (*getArgAt)(const CMPIArgs *as, CMPICount index, CMPIString **name,
                         CMPIStatus *rc);
    CMPICount (*getArgCount)(const CMPIArgs *as, CMPIStatus *rc);
};

/* ---- Enumeration ------------------------------------------------------------------------- */

struct _CMPIEnumeration {
    void *hdl;
    CMPIEnumerationFT *ft;
};

struct _CMPIEnumerationFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIEnumeration *en);
    CMPIEnumeration *(*clone)(const CMPIEnumeration *en, CMPIStatus *rc);
    /* Returns the current item and moves on, despite the const argument. Ask hasNext before each
       call; there is no slot to go back to the start. */
    CMPIData (*getNext)(const CMPIEnumeration *en, CMPIStatus *rc);
    CMPIBoolean (*hasNext)(const CMPIEnumeration *en, CMPIStatus *rc);
    CMPIArray *(*toArray)(const CMPIEnumeration *en, CMPIStatus *rc);
};

/* ---- Query expressions ------------------------------------------------------------------- */

struct _CMPISelectExp {
    void *hdl;
    CMPISelectExpFT *ft;
};

/* A parsed filter. It can be applied to an instance as a whole with evaluate, or taken apart
   through getDOC or getCOD into conditions, sub-conditions and predicates. */
struct _CMPISelectExpFT {
    int ftVersion;
    CMPIStatus (*release)(CMPISelectExp *se);
    CMPISelectExp *(*clone)(const CMPISelectExp *se, CMPIStatus *rc);
    CMPIBoolean (*evaluate)(const CMPISelectExp *se, const CMPIInstance *inst, CMPIStatus *rc);
    CMPIString *(*getString)(const CMPISelectExp *se, CMPIStatus *rc);
    /* The same filter seen as an OR of ANDs. For (a=1 AND b=2) OR c=3 there are two
       sub-conditions, the first with two predicates and the second with one. */
    CMPISelectCond *(*getDOC)(const CMPISelectExp *se, CMPIStatus *rc);
    /* The same filter seen as an AND of ORs. The example above becomes (a=1 OR c=3) AND (b=2 OR
       c=3): two sub-conditions with two predicates each. */
    CMPISelectCond *(*getCOD)(const CMPISelectExp *se, CMPIStatus *rc);
    /* Evaluates without a finished instance: property values are fetched through accessor, and
       parm is handed on to it untouched. */
    CMPIBoolean (*evaluateUsingAccessor)(const CMPISelectExp *se, CMPIAccessor *accessor,
                                         void *parm, CMPIStatus *rc);
};

struct _CMPISelectCond {
    void *hdl;
    CMPISelectCondFT *ft;
};

struct _CMPISelectCondFT {
    int ftVersion;
    CMPIStatus (*release)(CMPISelectCond *sc);
    CMPISelectCond *(*clone)(const CMPISelectCond *sc, CMPIStatus *rc);
    /* The count is the return value, and type tells which of the two forms this is. A caller needs
       it to know whether to join the sub-conditions by OR or by AND. */
    CMPICount (*getCountAndType)(const CMPISelectCond *sc, int *type, CMPIStatus *rc);
    CMPISubCond *(*getSubCondAt)(const CMPISelectCond *sc, CMPICount index, CMPIStatus *rc);
};

struct _CMPISubCond {
    void *hdl;
    CMPISubCondFT *ft;
};

struct _CMPISubCondFT {
    int ftVersion;
    CMPIStatus (*release)(CMPISubCond *sc);
    CMPISubCond *(*clone)(const CMPISubCond *sc, CMPIStatus *rc);
    CMPICount (*getCount)(const CMPISubCond *sc, CMPIStatus *rc);
    CMPIPredicate *(*getPredicateAt)(const CMPISubCond *sc, CMPICount index, CMPIStatus *rc);
    CMPIPredicate *(*getPredicate)(const CMPISubCond *sc, const char *name, CMPIStatus *rc);
};

struct _CMPIPredicate {
    void *hdl;
    CMPIPredicateFT *ft;
};

struct _CMPIPredicateFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIPredicate *pr);
    CMPIPredicate *(*clone)(const CMPIPredicate *pr, CMPIStatus *rc);
    /* Returns the status directly and the four parts of the comparison through pointers. Both
       sides come as strings; type tells how to read them before comparing. */
    CMPIStatus (*getData)(const CMPIPredicate *pr, CMPIType *type, CMPIPredOp *op,
                          CMPIString **lhs, CMPIString **rhs);
    CMPIBoolean (*evaluateUsingAccessor)(const CMPIPredicate *pr, CMPIAccessor *accessor,
                                         void *parm, CMPIStatus *rc);
};

/* ---- Management interfaces (MI) ---------------------------------------------------------- */

/* Every MI table starts with its table version, the provider's interface version and the MI
 * name, followed by cleanup and then the operations of that interface. */

struct _CMPIInstanceMI {
    /* Free for the provider's own state. The stubs in cmpimacs.h leave it NULL and keep the broker
       in a variable instead. */
    void *hdl;
    CMPIInstanceMIFT *ft;
};

/* CMInstanceMIStub fills this table by position, so a slot added or moved here needs the same
   change there. */
struct _CMPIInstanceMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;
    /* terminating is true when the object manager is shutting down. When it is false the provider
       is only about to be unloaded, and it may answer with a status that refuses this. */
    CMPIStatus (*cleanup)(CMPIInstanceMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    CMPIStatus (*enumerateInstanceNames)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                         const CMPIResult *rslt, const CMPIObjectPath *op);
    CMPIStatus (*enumerateInstances)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op,
                                     const char **properties);
    CMPIStatus (*getInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char **properties);
    /* The status tells only whether the operation worked. The path of the new instance goes back
       through rslt. */
    CMPIStatus (*createInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const CMPIInstance *inst);
    CMPIStatus (*modifyInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const CMPIInstance *inst, const char **properties);
    CMPIStatus (*deleteInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op);
    CMPIStatus (*execQuery)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                            const CMPIObjectPath *op, const char *query, const char *lang);
};

struct _CMPIAssociationMI {
    void *hdl;
    CMPIAssociationMIFT *ft;
};

/* cmpimacs.h has no stub for this interface, so a provider writes the table and its factory by
   hand, in this slot order. */
struct _CMPIAssociationMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;
    CMPIStatus (*cleanup)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                          CMPIBoolean terminating);
    CMPIStatus (*associators)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char *assocClass, const char *resultClass, const char *role,
                              const char *resultRole, const char **properties);
    CMPIStatus (*associatorNames)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                  const CMPIResult *rslt, const CMPIObjectPath *op,
                                  const char *assocClass, const char *resultClass,
                                  const char *role, const char *resultRole);
    CMPIStatus (*references)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                             const CMPIResult *rslt, const CMPIObjectPath *op,
                             const char *resultClass, const char *role,
                             const char **properties);
    CMPIStatus (*referenceNames)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const char *resultClass, const char *role);
};

struct _CMPIMethodMI {
    void *hdl;
    CMPIMethodMIFT *ft;
};

struct _CMPIMethodMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;
    CMPIStatus (*cleanup)(CMPIMethodMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    /* The method's return value goes through rslt, while output parameters are added to out, which
       the caller supplies. */
    CMPIStatus (*invokeMethod)(CMPIMethodMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                               const CMPIObjectPath *op, const char *method, const CMPIArgs *in,
                               CMPIArgs *out);
};

struct _CMPIPropertyMI {
    void *hdl;
    CMPIPropertyMIFT *ft;
};

struct _CMPIPropertyMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;
    CMPIStatus (*cleanup)(CMPIPropertyMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    CMPIStatus (*setProperty)(CMPIPropertyMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char *name, const CMPIData data);
    CMPIStatus (*getProperty)(CMPIPropertyMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char *name);
};

struct _CMPIIndicationMI {
    void *hdl;
    CMPIIndicationMIFT *ft;
};

/* From version 100 on, the filter operations take no result argument, and enabling and
 * disabling answer with a status like every other slot. */
struct _CMPIIndicationMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;
    /* The indication stub binds this slot to pfx##IndicationCleanup rather than pfx##Cleanup, so
       one prefix can serve both an instance and an indication interface in the same source. */
    CMPIStatus (*cleanup)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                          CMPIBoolean terminating);
    /* Asks whether owner may use this filter. The status is the whole answer, as there is no
       result argument to write to. */
    CMPIStatus (*authorizeFilter)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                  const CMPISelectExp *filter, const char *className,
                                  const CMPIObjectPath *op, const char *owner);
    CMPIStatus (*mustPoll)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                           const CMPISelectExp *filter, const char *className,
                           const CMPIObjectPath *classPath);
    /* firstActivation is true for the first filter on this class path, so a provider can start its
       monitoring then and only add to it on later calls. */
    CMPIStatus (*activateFilter)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                 const CMPISelectExp *filter, const char *className,
                                 const CMPIObjectPath *classPath, CMPIBoolean firstActivation);
    /* The counterpart of activateFilter: lastActivation is true when no filter for the class path
       remains, which is when shared monitoring can stop. */
    CMPIStatus (*deActivateFilter)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                   const CMPISelectExp *filter, const char *className,
                                   const CMPIObjectPath *classPath, CMPIBoolean lastActivation);
    /* Filters and delivery are switched separately. An active filter alone is no leave to send: a
       provider delivers between this call and disableIndications. */
    CMPIStatus (*enableIndications)(CMPIIndicationMI *mi, const CMPIContext *ctx);
    CMPIStatus (*disableIndications)(CMPIIndicationMI *mi, const CMPIContext *ctx);
};

#ifdef __cplusplus
}
#endif

#endif /* CMPIFT_H */
