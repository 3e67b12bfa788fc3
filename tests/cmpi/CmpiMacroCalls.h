/*
 * One function per CMPI convenience macro the provider uses, each applying just that macro. The
 * same source (CmpiMacroCallers.inc) is compiled once as C and once as C++, and the tests run the
 * same cases against both sets, so each macro is checked as both compilers expand it.
 */
#ifndef QEL_TESTS_CMPI_MACRO_CALLS_H
#define QEL_TESTS_CMPI_MACRO_CALLS_H

#include <cmpidt.h>
#include <cmpift.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QelMacroCalls {
    const char *language;

    const char *(*getCharPtr)(const CMPIString *s, CMPIStatus *rc);
    CMPIStatus (*returnInstance)(const CMPIResult *r, const CMPIInstance *inst);
    CMPIStatus (*returnObjectPath)(const CMPIResult *r, const CMPIObjectPath *op);
    CMPIStatus (*returnDone)(const CMPIResult *r);
    CMPIStatus (*release)(CMPIContext *ctx);
    CMPIData (*getContextEntry)(const CMPIContext *ctx, const char *name, CMPIStatus *rc);
    int (*isNullObject)(const CMPIInstance *inst);

    CMPIString *(*getNameSpace)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIString *(*getClassName)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*addKeyChars)(CMPIObjectPath *op, const char *name, const char *text);
    CMPIData (*getKey)(const CMPIObjectPath *op, const char *name, CMPIStatus *rc);
    CMPIStatus (*setPropertyChars)(const CMPIInstance *inst, const char *name, const char *text);
    CMPIStatus (*setPropertyUint32)(const CMPIInstance *inst, const char *name, CMPIUint32 value);
    CMPIStatus (*setArrayElementChars)(CMPIArray *ar, CMPICount index, const char *text);

    CMPIObjectPath *(*newObjectPath)(const CMPIBroker *b, const char *ns, const char *cn,
                                     CMPIStatus *rc);
    CMPIInstance *(*newInstance)(const CMPIBroker *b, const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIString *(*newString)(const CMPIBroker *b, const char *text, CMPIStatus *rc);
    CMPIArray *(*newArray)(const CMPIBroker *b, CMPICount count, CMPIType type, CMPIStatus *rc);
    CMPIDateTime *(*newDateTime)(const CMPIBroker *b, CMPIStatus *rc);
    CMPIDateTime *(*newDateTimeFromBinary)(const CMPIBroker *b, CMPIUint64 binTime,
                                           CMPIBoolean interval, CMPIStatus *rc);
    CMPIBoolean (*classPathIsA)(const CMPIBroker *b, const CMPIObjectPath *op, const char *type,
                                CMPIStatus *rc);

    CMPIContext *(*prepareAttachThread)(const CMPIBroker *b, const CMPIContext *ctx);
    CMPIStatus (*attachThread)(const CMPIBroker *b, const CMPIContext *ctx);
    CMPIStatus (*detachThread)(const CMPIBroker *b, const CMPIContext *ctx);
    CMPIStatus (*deliverIndication)(const CMPIBroker *b, const CMPIContext *ctx, const char *ns,
                                    const CMPIInstance *ind);

    CMPIStatus (*returnStatus)(CMPIrc rc);         /* CMReturn */
    void (*setStatus)(CMPIStatus *st, CMPIrc rc);  /* CMSetStatus */

    /* The factories made by CMInstanceMIStub and CMIndicationMIStub, the broker they stored, and
     * the prefix of the functions the stubs' tables lead to. */
    CMPIInstanceMI *(*createInstanceMI)(const CMPIBroker *b, const CMPIContext *ctx,
                                        CMPIStatus *rc);
    CMPIIndicationMI *(*createIndicationMI)(const CMPIBroker *b, const CMPIContext *ctx,
                                            CMPIStatus *rc);
    const CMPIBroker *(*stubBroker)(void);
    const char *stubProviderName;
} QelMacroCalls;

extern const QelMacroCalls qel_c_macro_calls;
extern const QelMacroCalls qel_cxx_macro_calls;

/* Called by every function the stub tables lead to, with its own name (such as "Cleanup"). */
void qel_record_stub_call(const char *language, const char *function);

#ifdef __cplusplus
}
#endif

#endif /* QEL_TESTS_CMPI_MACRO_CALLS_H */
