/*
 * CMPI convenience macros: each one calls one slot of an object's or the broker's function table
 * with its arguments in order. A status out-parameter is passed through as given; it may be NULL.
 *
 * Value arguments (v) are passed as a pointer to a CMPIValue. For CMPI_chars the characters
 * themselves are the value: pass the char pointer, as in CMSetProperty(inst, "Name", text,
 * CMPI_chars).
 */
#ifndef CMPIMACS_H
#define CMPIMACS_H

#include "cmpidt.h"
#include "cmpift.h"

/* ---- Status ------------------------------------------------------------------------------ */

#define CMReturn(rc)                                                                                \
    do {                                                                                            \
        CMPIStatus cmpi_stat_ = { (CMPIrc)(rc), NULL };                                             \
        return cmpi_stat_;                                                                          \
    } while (0)

/* Leaves the enclosing function, which must return a CMPIStatus. The initializer is positional,
   code first and message second. str is stored as a pointer without a copy, so it must still be
   valid when the caller reads the message. */
#define CMReturnWithString(rc, str)                                                                 \
    do {                                                                                            \
        CMPIStatus cmpi_stat_ = { (CMPIrc)(rc), (str) };                                            \
        return cmpi_stat_;                                                                          \
    } while (0)

/* Makes the message string from plain characters through broker b. The status argument of
   newString is NULL, so trouble in making the message is not reported and the caller still gets
   the code in rc. b appears twice in the expansion; pass a plain variable. */
#define CMReturnWithChars(b, rc, chars)                                                             \
    do {                                                                                            \
        CMPIStatus cmpi_stat_ = { (CMPIrc)(rc), NULL };                                             \
        cmpi_stat_.msg = (b)->eft->newString((b), (chars), NULL);                                   \
        return cmpi_stat_;                                                                          \
    } while (0)

/* The CMSetStatus family does nothing when the status pointer is NULL. */
#define CMSetStatus(st, rcp)                                                                        \
    do {                                                                                            \
        CMPIStatus *cmpi_st_ = (st);                                                                \
        if (cmpi_st_) {                                                                             \
            cmpi_st_->rc = (CMPIrc)(rcp);                                                           \
            cmpi_st_->msg = NULL;                                                                   \
        }                                                                                           \
    } while (0)

/* st is evaluated once, into a local variable, but string is evaluated only when st is not NULL.
   Do not put a call there that has to happen in any case. The message is stored as the pointer
   given, without a copy. */
#define CMSetStatusWithString(st, rcp, string)                                                      \
    do {                                                                                            \
        CMPIStatus *cmpi_st_ = (st);                                                                \
        if (cmpi_st_) {                                                                             \
            cmpi_st_->rc = (CMPIrc)(rcp);                                                           \
            cmpi_st_->msg = (string);                                                               \
        }                                                                                           \
    } while (0)

/* The string is created only when there is a status to hold it, so a caller that passed NULL costs
   no allocation. The code is stored first, and newString gets NULL for its own status, so it
   cannot overwrite that code. The loop that runs once makes the macro a single statement, usable
   in an if without braces. */
#define CMSetStatusWithChars(mb, st, rcp, chars)                                                    \
    do {                                                                                            \
        CMPIStatus *cmpi_st_ = (st);                                                                \
        if (cmpi_st_) {                                                                             \
            cmpi_st_->rc = (CMPIrc)(rcp);                                                           \
            cmpi_st_->msg = (mb)->eft->newString((mb), (chars), NULL);                              \
        }                                                                                           \
    } while (0)

/* ---- Any encapsulated object ------------------------------------------------------------- */

/* True for a NULL object and for one whose handle is NULL (the handle comes first). */
#define CMIsNullObject(o)      ((o) == NULL || *((void *const *)(o)) == NULL)
/* The three tests below take a CMPIData itself, not a pointer to it. They yield the masked flag
   bit rather than 1, so use the result as a condition and do not compare it with 1. */
#define CMIsNullValue(v)       (((v).state) & CMPI_nullValue)
/* state can hold several flags at once, hence a mask and not a comparison: a value may be a key
   and null together. */
#define CMIsKeyValue(v)        (((v).state) & CMPI_keyValue)
/* Looks at the flag only. The element type remains in the other bits of type, so an array of
   strings and an array of integers both pass. */
#define CMIsArray(v)           (((v).type) & CMPI_ARRAY)

/* Works for any object whose table has a clone slot, as the member is found by name at compile
   time; the broker and the MI structs do not qualify. The clone is independent of the original and
   must be released by whoever asked for it. The object expression is expanded twice here and in
   the macros below, so it must have no side effects: a call such as CMClone(next(), rc) would run
   next twice. */
#define CMClone(o, rc)         ((o)->ft->clone((o), (rc)))
/* The pointer variable is left as it is, so after this it refers to an object that is gone.
   Release what was cloned; an object the broker made for the current request is reclaimed by the
   broker. */
#define CMRelease(o)           ((o)->ft->release((o)))

/* ---- Broker: encapsulated-object factories and type services ----------------------------- */

#define CMNewInstance(b, c, rc)            ((b)->eft->newInstance((b), (c), (rc)))
/* The namespace comes before the class name. Both are strings, so the compiler accepts them in the
   wrong order. */
#define CMNewObjectPath(b, n, c, rc)       ((b)->eft->newObjectPath((b), (n), (c), (rc)))
#define CMNewArgs(b, rc)                   ((b)->eft->newArgs((b), (rc)))
#define CMNewString(b, s, rc)              ((b)->eft->newString((b), (s), (rc)))
/* c is the number of elements and t their type without the array flag. CMNewArray(b, 3,
   CMPI_uint32, &rc) gives places 0 to 2, to be filled with CMSetArrayElementAt. */
#define CMNewArray(b, c, t, rc)            ((b)->eft->newArray((b), (c), (t), (rc)))
/* Gives the current time. The two macros below are for a time that is already known. */
#define CMNewDateTime(b, rc)               ((b)->eft->newDateTime((b), (rc)))
/* d is in microseconds and i chooses between a length of time and a point in time. Multiply in 64
   bits: seconds held in 32 bits overflow beyond 4294 when multiplied by 1000000. */
#define CMNewDateTimeFromBinary(b, d, i, rc)                                                        \
    ((b)->eft->newDateTimeFromBinary((b), (d), (i), (rc)))
/* d is the 25-character CIM form. An interval has eight digits for days, then hours, minutes,
   seconds, a point, microseconds and :000, so 00000000000130.000000:000 is one minute and thirty
   seconds, the same as CMNewDateTimeFromBinary(b, 90000000, 1, rc). */
#define CMNewDateTimeFromChars(b, d, rc)   ((b)->eft->newDateTimeFromChars((b), (d), (rc)))
/* p is the address of a CMPIArray pointer, which receives the selected property names; it is an
   output, unlike q and l. */
#define CMNewSelectExp(b, q, l, p, rc)     ((b)->eft->newSelectExp((b), (q), (l), (p), (rc)))
#define CMClassPathIsA(b, p, pn, rc)       ((b)->eft->classPathIsA((b), (p), (pn), (rc)))

/* The cast to const void * lets the three CD macros take any encapsulated object without a cast at
   the call. It also silences the compiler for pointers that are not such objects, so the argument
   needs care. */
#define CDToString(b, o, rc)               ((b)->eft->toString((b), (const void *)(o), (rc)))
/* t is the type's name as text, so a misspelt name compiles and simply fails to match. */
#define CDIsOfType(b, o, t, rc)                                                                     \
    ((b)->eft->isOfType((b), (const void *)(o), (t), (rc)))
#define CDGetType(b, o, rc)                ((b)->eft->getType((b), (const void *)(o), (rc)))

/* text takes plain characters and string a CMPIString. Pass NULL for the one that is not used. */
#define CMLogMessage(b, severity, id, text, string)                                                 \
    ((b)->eft->logMessage((b), (severity), (id), (text), (string)))
#define CMTraceMessage(b, level, component, text, string)                                           \
    ((b)->eft->trace((b), (level), (component), (text), (string)))

/* ---- Broker: threads, indications and up-calls ------------------------------------------- */

#define CBPrepareAttachThread(b, c)        ((b)->bft->prepareAttachThread((b), (c)))
/* Use it on the new thread, with the context that CBPrepareAttachThread returned on the old one.
   CBDetachThread with the same context ends the pair. */
#define CBAttachThread(b, c)               ((b)->bft->attachThread((b), (c)))
#define CBDetachThread(b, c)               ((b)->bft->detachThread((b), (c)))
/* n is the namespace and i the indication instance. The result is a CMPIStatus and not a status
   pointer, so check the returned value. */
#define CBDeliverIndication(b, c, n, i)    ((b)->bft->deliverIndication((b), (c), (n), (i)))

#define CBEnumInstanceNames(b, c, p, rc)   ((b)->bft->enumerateInstanceNames((b), (c), (p), (rc)))
/* pr, the property list, comes before rc. CBEnumInstanceNames has no such list, because paths
   carry only keys. */
#define CBEnumInstances(b, c, p, pr, rc)                                                            \
    ((b)->bft->enumerateInstances((b), (c), (p), (pr), (rc)))
#define CBGetInstance(b, c, p, pr, rc)     ((b)->bft->getInstance((b), (c), (p), (pr), (rc)))
#define CBCreateInstance(b, c, p, i, rc)   ((b)->bft->createInstance((b), (c), (p), (i), (rc)))
/* This macro, CBDeleteInstance and CBSetProperty return their status, so they have no rc argument.
   The last argument here is the property list. */
#define CBModifyInstance(b, c, p, i, pr)   ((b)->bft->modifyInstance((b), (c), (p), (i), (pr)))
#define CBDeleteInstance(b, c, p)          ((b)->bft->deleteInstance((b), (c), (p)))
/* acl and rcl are the association class and result class, r and rr the role and result role. All
   four are strings, so a swapped pair compiles and filters by the wrong thing. */
#define CBAssociators(b, c, p, acl, rcl, r, rr, pr, rc)                                             \
    ((b)->bft->associators((b), (c), (p), (acl), (rcl), (r), (rr), (pr), (rc)))
#define CBAssociatorNames(b, c, p, acl, rcl, r, rr, rc)                                             \
    ((b)->bft->associatorNames((b), (c), (p), (acl), (rcl), (r), (rr), (rc)))
/* rcl is the class of the association here, not of the object at its other end as in
   CBAssociators. */
#define CBReferences(b, c, p, rcl, r, pr, rc)                                                       \
    ((b)->bft->references((b), (c), (p), (rcl), (r), (pr), (rc)))
#define CBReferenceNames(b, c, p, rcl, r, rc)                                                       \
    ((b)->bft->referenceNames((b), (c), (p), (rcl), (r), (rc)))
/* ai is only read and ao is filled by the method. Make ao with CMNewArgs before the call, and read
   it afterwards with CMGetArg. */
#define CBInvokeMethod(b, c, p, m, ai, ao, rc)                                                      \
    ((b)->bft->invokeMethod((b), (c), (p), (m), (ai), (ao), (rc)))
/* The cast on v accepts a pointer to any type, so t alone tells the callee what lies there. A
   CMPIUint32 variable passed by address with CMPI_uint64 would have eight bytes read from four. */
#define CBSetProperty(b, c, p, n, v, t)                                                             \
    ((b)->bft->setProperty((b), (c), (p), (n), (const CMPIValue *)(v), (t)))
#define CBGetProperty(b, c, p, n, rc)      ((b)->bft->getProperty((b), (c), (p), (n), (rc)))

/* ---- Context ----------------------------------------------------------------------------- */

#define CMGetContextEntry(c, n, rc)        ((c)->ft->getEntry((c), (n), (rc)))
/* p is the position, from 0, and n the address of a CMPIString pointer that receives the name. In
   CMGetContextEntry n is the name itself. */
#define CMGetContextEntryAt(c, p, n, rc)   ((c)->ft->getEntryAt((c), (p), (n), (rc)))
#define CMGetContextEntryCount(c, rc)      ((c)->ft->getEntryCount((c), (rc)))
/* Same rule for v and t as in CBSetProperty: t must describe exactly what v points to. */
#define CMAddContextEntry(c, n, v, t)                                                               \
    ((c)->ft->addEntry((c), (n), (const CMPIValue *)(v), (t)))

/* ---- Result ------------------------------------------------------------------------------ */

#define CMReturnData(r, v, t)              ((r)->ft->returnData((r), (const CMPIValue *)(v), (t)))
/* Adds one object to the answer and may be used repeatedly. For data of a simple type use
   CMReturnData, which needs the type spelled out. */
#define CMReturnInstance(r, i)             ((r)->ft->returnInstance((r), (i)))
#define CMReturnObjectPath(r, o)           ((r)->ft->returnObjectPath((r), (o)))
/* Use it after the last item. It returns a CMPIStatus but does not leave the function, unlike
   CMReturn, so a return still has to follow. */
#define CMReturnDone(r)                    ((r)->ft->returnDone((r)))

/* ---- String ------------------------------------------------------------------------------ */

/* One argument, as providers written for the published headers call it, but through the slot so
   that a broker whose strings keep their text elsewhere than in hdl still works. */
#define CMGetCharPtr(st)                   ((st)->ft->getCharPtr((st), NULL))
/* The form to use when a failure must be noticed, since CMGetCharPtr passes NULL for the status.
   The pointer stays the property of the string in both. */
#define CMGetCharsPtr(st, rc)              ((st)->ft->getCharPtr((st), (rc)))

/* ---- Array ------------------------------------------------------------------------------- */

#define CMGetArrayCount(a, rc)             ((a)->ft->getSize((a), (rc)))
/* The element type. An empty array has one too, as it was fixed when the array was made. */
#define CMGetArrayType(a, rc)              ((a)->ft->getSimpleType((a), (rc)))
/* n runs from 0 to CMGetArrayCount minus 1. The returned CMPIData has its own state, so an element
   can be null in an array that is not: test it with CMIsNullValue. */
#define CMGetArrayElementAt(a, n, rc)      ((a)->ft->getElementAt((a), (n), (rc)))
/* For elements that are objects, v is the address of the pointer and not the pointer itself: with
   CMPIString *s, pass &s and CMPI_string. The cast would accept plain s as well, and the object's
   own bytes would be read as the value. */
#define CMSetArrayElementAt(a, n, v, t)                                                             \
    ((a)->ft->setElementAt((a), (n), (const CMPIValue *)(v), (t)))

/* ---- Method arguments -------------------------------------------------------------------- */

#define CMAddArg(a, n, v, t)               ((a)->ft->addArg((a), (n), (const CMPIValue *)(v), (t)))
/* Finds an argument by name. The CMPIData holds value, type and state, so check the type before
   choosing the member of the value to read. */
#define CMGetArg(a, n, rc)                 ((a)->ft->getArg((a), (n), (rc)))
/* To walk the arguments, run p from 0 to CMGetArgCount minus 1; n receives the name of each. */
#define CMGetArgAt(a, p, n, rc)            ((a)->ft->getArgAt((a), (p), (n), (rc)))
#define CMGetArgCount(a, rc)               ((a)->ft->getArgCount((a), (rc)))

/* ---- Date and time ----------------------------------------------------------------------- */

#define CMGetBinaryFormat(d, rc)           ((d)->ft->getBinaryFormat((d), (rc)))
/* Yields a CMPIString, so the text itself takes a further step through CMGetCharPtr. */
#define CMGetStringFormat(d, rc)           ((d)->ft->getStringFormat((d), (rc)))
/* Needed to make sense of CMGetBinaryFormat, whose number looks alike for a point in time and a
   length of time. */
#define CMIsInterval(d, rc)                ((d)->ft->isInterval((d), (rc)))

/* ---- Enumeration ------------------------------------------------------------------------- */

#define CMGetNext(n, rc)                   ((n)->ft->getNext((n), (rc)))
/* The guard of the usual loop: while CMHasNext is true, take one item with CMGetNext. An empty
   enumeration then runs the loop zero times. */
#define CMHasNext(n, rc)                   ((n)->ft->hasNext((n), (rc)))
/* Gives access by index and a count, which the enumeration itself has no slot for. */
#define CMToArray(n, rc)                   ((n)->ft->toArray((n), (rc)))

/* ---- Instance ---------------------------------------------------------------------------- */

#define CMGetProperty(i, n, rc)            ((i)->ft->getProperty((i), (n), (rc)))
/* num is the position and s the address that receives the property's name. The name is an output
   here, though it is an input in CMGetProperty. */
#define CMGetPropertyAt(i, num, s, rc)     ((i)->ft->getPropertyAt((i), (num), (s), (rc)))
#define CMGetPropertyCount(i, rc)          ((i)->ft->getPropertyCount((i), (rc)))
/* For CMPI_chars v is the char pointer itself; for numbers it is the address of the variable. So
   with CMPIUint32 n, CMSetProperty(inst, "Count", &n, CMPI_uint32) is right, and plain n would be
   taken for an address. */
#define CMSetProperty(i, n, v, t)                                                                   \
    ((i)->ft->setProperty((i), (n), (const CMPIValue *)(v), (t)))
#define CMGetObjectPath(i, rc)             ((i)->ft->getObjectPath((i), (rc)))
/* pl and k are NULL-terminated arrays. Call this before CMSetProperty, as the filter acts on
   properties while they are being set. */
#define CMSetPropertyFilter(i, pl, k)      ((i)->ft->setPropertyFilter((i), (pl), (k)))
#define CMSetObjectPath(i, obj)            ((i)->ft->setObjectPath((i), (obj)))

/* ---- Object path ------------------------------------------------------------------------- */

#define CMSetNameSpace(p, n)               ((p)->ft->setNameSpace((p), (n)))
/* Returns a CMPIString, as CMGetHostname and CMGetClassName do, while the matching setters take
   plain characters. Copying a part from one path to another therefore goes through CMGetCharPtr. */
#define CMGetNameSpace(p, rc)              ((p)->ft->getNameSpace((p), (rc)))
#define CMSetHostname(p, n)                ((p)->ft->setHostname((p), (n)))
#define CMGetHostname(p, rc)               ((p)->ft->getHostname((p), (rc)))
#define CMSetClassName(p, n)               ((p)->ft->setClassName((p), (n)))
#define CMGetClassName(p, rc)              ((p)->ft->getClassName((p), (rc)))
/* The keys identify the instance, so their names and types must be those the class defines. v and
   t follow the rule given for CMSetProperty. */
#define CMAddKey(p, n, v, t)               ((p)->ft->addKey((p), (n), (const CMPIValue *)(v), (t)))
#define CMGetKey(p, n, rc)                 ((p)->ft->getKey((p), (n), (rc)))
/* The position comes first, then the address that receives the key's name. Valid positions are 0
   to CMGetKeyCount minus 1. */
#define CMGetKeyAt(p, i, n, rc)            ((p)->ft->getKeyAt((p), (i), (n), (rc)))
#define CMGetKeyCount(p, rc)               ((p)->ft->getKeyCount((p), (rc)))
/* p is changed and s is the source. Only the namespace is taken; class name and keys of p stay as
   they are. */
#define CMSetNameSpaceFromObjectPath(p, s) ((p)->ft->setNameSpaceFromObjectPath((p), (s)))
#define CMSetHostAndNameSpaceFromObjectPath(p, s)                                                   \
    ((p)->ft->setHostAndNameSpaceFromObjectPath((p), (s)))
#define CMGetClassQualifier(p, q, rc)      ((p)->ft->getClassQualifier((p), (q), (rc)))
/* The names go from outer to inner: first the property, then the qualifier. The class comes from
   the path p. */
#define CMGetPropertyQualifier(p, pn, q, rc)                                                        \
    ((p)->ft->getPropertyQualifier((p), (pn), (q), (rc)))
#define CMGetMethodQualifier(p, m, q, rc)  ((p)->ft->getMethodQualifier((p), (m), (q), (rc)))
/* Needs three names, in the order method, parameter, qualifier. All are strings, so the compiler
   does not notice a wrong order. */
#define CMGetParameterQualifier(p, m, pn, q, rc)                                                    \
    ((p)->ft->getParameterQualifier((p), (m), (pn), (q), (rc)))
/* Calls the path's own slot and needs no broker, whereas CDToString goes through the broker and
   takes any object. */
#define CMObjectPathToString(p, rc)        ((p)->ft->toString((p), (rc)))

/* ---- Query expressions ------------------------------------------------------------------- */

#define CMGetSelExpString(s, rc)           ((s)->ft->getString((s), (rc)))
/* Tests one finished instance and gives true or false. With false, look at rc as well: a failed
   evaluation is not the same as an instance that does not match. */
#define CMEvaluateSelExp(s, i, rc)         ((s)->ft->evaluate((s), (i), (rc)))
/* a is the accessor that supplies property values and p the caller's own pointer passed along to
   it, so a provider can test a filter before it builds an instance. */
#define CMEvaluateSelExpUsingAccessor(s, a, p, rc)                                                  \
    ((s)->ft->evaluateUsingAccessor((s), (a), (p), (rc)))
/* Start of the walk through a filter: this gives an OR of ANDs, and CMGetCod an AND of ORs.
   Continue with CMGetSubCondAt and then CMGetPredicateAt. */
#define CMGetDoc(s, rc)                    ((s)->ft->getDOC((s), (rc)))
#define CMGetCod(s, rc)                    ((s)->ft->getCOD((s), (rc)))

/* c is the condition from CMGetDoc or CMGetCod, not a sub-condition. t is the address of an int
   that tells which of the two forms it has. */
#define CMGetSubCondCountAndType(c, t, rc) ((c)->ft->getCountAndType((c), (t), (rc)))
#define CMGetSubCondAt(c, p, rc)           ((c)->ft->getSubCondAt((c), (p), (rc)))

/* s is a sub-condition from CMGetSubCondAt. Its predicates are joined by the inner operator: AND
   in the form of CMGetDoc, OR in that of CMGetCod. */
#define CMGetPredicateCount(s, rc)         ((s)->ft->getCount((s), (rc)))
#define CMGetPredicateAt(s, p, rc)         ((s)->ft->getPredicateAt((s), (p), (rc)))
/* Finds a predicate by the name n instead of by position, for a provider that only cares about one
   property. */
#define CMGetPredicate(s, n, rc)           ((s)->ft->getPredicate((s), (n), (rc)))

/* t, o, n and v are all outputs: type, operator, left side and right side. For c=3 the left side
   is the string c and the right side the string 3, to be converted according to t. */
#define CMGetPredicateData(p, t, o, n, v)  ((p)->ft->getData((p), (t), (o), (n), (v)))
/* Tests this one comparison only. A caller that walks the filter itself has to join the results by
   the operators of the form it asked for. */
#define CMEvaluatePredicateUsingAccessor(p, a, parm, rc)                                            \
    ((p)->ft->evaluateUsingAccessor((p), (a), (parm), (rc)))

/* ---- MI factories ------------------------------------------------------------------------ */

/* An empty hook for the stubs below. */
#define CMNoHook

/*
 * CMInstanceMIStub(pfx, pn, broker, hook) defines the instance MI table instMIFT__ from the
 * functions pfx##Cleanup, pfx##EnumInstanceNames, pfx##EnumInstances, pfx##GetInstance,
 * pfx##CreateInstance, pfx##ModifyInstance, pfx##DeleteInstance and pfx##ExecQuery, and the
 * factory pn##_Create_InstanceMI that stores the broker in the variable broker, runs hook and
 * returns the MI.
 */
#define CMInstanceMIStub(pfx, pn, broker, hook)                                                     \
    static CMPIInstanceMIFT instMIFT__ = {                                                          \
        CMPICurrentVersion,                                                                         \
        CMPICurrentVersion,                                                                         \
        "instance" #pn,                                                                             \
        pfx##Cleanup,                                                                               \
        pfx##EnumInstanceNames,                                                                     \
        pfx##EnumInstances,                                                                         \
        pfx##GetInstance,                                                                           \
        pfx##CreateInstance,                                                                        \
        pfx##ModifyInstance,                                                                        \
        pfx##DeleteInstance,                                                                        \
        pfx##ExecQuery                                                                              \
    };                                                                                              \
    CMPI_EXTERN_C CMPIInstanceMI *pn##_Create_InstanceMI(const CMPIBroker *brkr,                    \
                                                         const CMPIContext *ctx,                    \
                                                         CMPIStatus *rc)                            \
    {                                                                                               \
        static CMPIInstanceMI mi = { NULL, &instMIFT__ };                                           \
        (void)ctx;                                                                                  \
        broker = brkr;                                                                              \
        hook;                                                                                       \
        CMSetStatus(rc, CMPI_RC_OK);                                                                \
        return &mi;                                                                                 \
    }

/*
 * CMIndicationMIStub(pfx, pn, broker, hook): the same for the indication MI table indMIFT__ with
 * pfx##IndicationCleanup, pfx##AuthorizeFilter, pfx##MustPoll, pfx##ActivateFilter,
 * pfx##DeActivateFilter, pfx##EnableIndications and pfx##DisableIndications, and the factory
 * pn##_Create_IndicationMI.
 */
#define CMIndicationMIStub(pfx, pn, broker, hook)                                                   \
    static CMPIIndicationMIFT indMIFT__ = {                                                         \
        CMPICurrentVersion,                                                                         \
        CMPICurrentVersion,                                                                         \
        "indication" #pn,                                                                           \
        pfx##IndicationCleanup,                                                                     \
        pfx##AuthorizeFilter,                                                                       \
        pfx##MustPoll,                                                                              \
        pfx##ActivateFilter,                                                                        \
        pfx##DeActivateFilter,                                                                      \
        pfx##EnableIndications,                                                                     \
        pfx##DisableIndications                                                                     \
    };                                                                                              \
    CMPI_EXTERN_C CMPIIndicationMI *pn##_Create_IndicationMI(const CMPIBroker *brkr,                \
                                                             const CMPIContext *ctx,                \
                                                             CMPIStatus *rc)                        \
    {                                                                                               \
        static CMPIIndicationMI mi = { NULL, &indMIFT__ };                                          \
        (void)ctx;                                                                                  \
        broker = brkr;                                                                              \
        hook;                                                                                       \
        CMSetStatus(rc, CMPI_RC_OK);                                                                \
        return &mi;                                                                                 \
    }

#endif /* CMPIMACS_H */
