// Compile-time checks of the CMPI headers as C++ sees them: the shared layout table, and the
// signatures of the slots whose published form is easy to get wrong. A failure stops the build.
#include "CmpiLayout.inc"

#include <type_traits>

// The broker table starts with data members, not a version.
static_assert(std::is_same_v<decltype(CMPIBrokerFT::brokerCapabilities), unsigned int>);
// The comparison is of exact types, so it tells this int from the unsigned int before it, which a
// check of sizes or offsets could not do.
static_assert(std::is_same_v<decltype(CMPIBrokerFT::brokerVersion), int>);
// The const counts too: a plain char * would fail.
static_assert(std::is_same_v<decltype(CMPIBrokerFT::brokerName), const char *>);

// Value union members the provider passes by address.
static_assert(std::is_same_v<decltype(CMPIData::type), CMPIType>);
// The state has its own type, distinct from the type code beside it in the struct.
static_assert(std::is_same_v<decltype(CMPIData::state), CMPIValueState>);
// Not a pointer to const, so code that stores constant text here, such as the fake getKey slot in
// CmpiMacroTest.cpp, has to cast the const away.
static_assert(std::is_same_v<decltype(CMPIValue::chars), char *>);
static_assert(std::is_same_v<decltype(CMPIValue::uint32), CMPIUint32>);
static_assert(std::is_same_v<decltype(CMPIStatus::rc), CMPIrc>);
static_assert(std::is_same_v<decltype(CMPIStatus::msg), CMPIString *>);
// The check of rc above would also hold if CMPIrc were a plain integer typedef. As an enum it
// accepts no bare integer in C++ without a cast.
static_assert(std::is_enum_v<CMPIrc>);

// MI tables start with the two versions and the name.
static_assert(std::is_same_v<decltype(CMPIInstanceMIFT::ftVersion), int>);
// Both versions are signed, unlike brokerCapabilities.
static_assert(std::is_same_v<decltype(CMPIInstanceMIFT::miVersion), int>);
static_assert(std::is_same_v<decltype(CMPIInstanceMIFT::miName), const char *>);
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::miName), const char *>);

// Cleanup has no CMPIResult to answer through, so its returned status is its only outcome.
static_assert(std::is_same_v<decltype(CMPIInstanceMIFT::cleanup),
                             CMPIStatus (*)(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean)>);
// The result comes before the object path; exchanging the two would give a different type and stop
// the build.
static_assert(std::is_same_v<decltype(CMPIInstanceMIFT::enumerateInstanceNames),
                             CMPIStatus (*)(CMPIInstanceMI *, const CMPIContext *,
                                            const CMPIResult *, const CMPIObjectPath *)>);
// The last parameter is const char **; writing it as const char *const * would already be another
// type.
static_assert(std::is_same_v<decltype(CMPIInstanceMIFT::getInstance),
                             CMPIStatus (*)(CMPIInstanceMI *, const CMPIContext *,
                                            const CMPIResult *, const CMPIObjectPath *,
                                            const char **)>);

// Version 100 filter operations take no CMPIResult; enable and disable return a status.
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::authorizeFilter),
                             CMPIStatus (*)(CMPIIndicationMI *, const CMPIContext *,
                                            const CMPISelectExp *, const char *,
                                            const CMPIObjectPath *, const char *)>);
// The parameters of authorizeFilter without the final text.
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::mustPoll),
                             CMPIStatus (*)(CMPIIndicationMI *, const CMPIContext *,
                                            const CMPISelectExp *, const char *,
                                            const CMPIObjectPath *)>);
// Ends in a CMPIBoolean where authorizeFilter ends in a text.
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::activateFilter),
                             CMPIStatus (*)(CMPIIndicationMI *, const CMPIContext *,
                                            const CMPISelectExp *, const char *,
                                            const CMPIObjectPath *, CMPIBoolean)>);
// The same type as activateFilter, so these assertions cannot notice the two slots exchanged; the
// indication stub test in CmpiMacroTest.cpp does, by calling both.
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::deActivateFilter),
                             CMPIStatus (*)(CMPIIndicationMI *, const CMPIContext *,
                                            const CMPISelectExp *, const char *,
                                            const CMPIObjectPath *, CMPIBoolean)>);
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::enableIndications),
                             CMPIStatus (*)(CMPIIndicationMI *, const CMPIContext *)>);
// Also identical in type to its counterpart enableIndications, and likewise told apart only when
// called.
static_assert(std::is_same_v<decltype(CMPIIndicationMIFT::disableIndications),
                             CMPIStatus (*)(CMPIIndicationMI *, const CMPIContext *)>);

// Broker services the provider's indication threads use.
static_assert(std::is_same_v<decltype(CMPIBrokerExtFT::newThread),
                             void *(*)(void *(*)(void *), void *, int)>);
// Takes a const context but returns one that is not const, which is what the release slot needs.
static_assert(std::is_same_v<decltype(CMPIBrokerFT::prepareAttachThread),
                             CMPIContext *(*)(const CMPIBroker *, const CMPIContext *)>);
// The namespace travels as plain text between the context and the instance.
static_assert(std::is_same_v<decltype(CMPIBrokerFT::deliverIndication),
                             CMPIStatus (*)(const CMPIBroker *, const CMPIContext *, const char *,
                                            const CMPIInstance *)>);
// The time is a 64-bit value, and the status pointer comes last.
static_assert(std::is_same_v<decltype(CMPIBrokerEncFT::newDateTimeFromBinary),
                             CMPIDateTime *(*)(const CMPIBroker *, CMPIUint64, CMPIBoolean,
                                               CMPIStatus *)>);
