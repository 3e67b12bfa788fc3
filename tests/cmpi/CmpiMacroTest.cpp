// The CMPI convenience macros against tiny fake function tables: each macro must reach its own
// slot, hand over its arguments in order (status pointers unchanged, NULL included) and give back
// what the slot returned. Every case runs on the C and on the C++ expansion of the macros.
#include "CmpiMacroCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// These four macros must be defined before the include, which is written in terms of them.
// CmpiFromC.c defines the same four with C names: QEL_FN(macro_calls) expands to
// qel_cxx_macro_calls here and to qel_c_macro_calls there, so both sets can be linked into one
// test program.
#define QEL_LANGUAGE "C++"
#define QEL_FN(name) qel_cxx_##name
#define QEL_STUB_PFX QelCxx
#define QEL_STUB_PN QelCxxProvider
#include "CmpiMacroCallers.inc"

namespace {

using Numbers = std::vector<unsigned long long>;

// One call that reached a fake slot: which slot, on which object, with which arguments.
struct Call {
    // Written out by each fake under the name of the table member it is assigned to, so a macro
    // that picks the wrong member shows up under that member's name.
    std::string slot;
    const void *self = nullptr;
    // Only addresses are kept, not what they point to. Tests compare them directly, or cast them
    // back to const char * to compare text, which works while the caller's text still exists.
    std::vector<const void *> pointers;  // pointer arguments after self, in order
    // Widened to unsigned long long so that counts, type codes, booleans and 64-bit times fit in
    // one list.
    Numbers numbers;                     // integer arguments, in order
    const CMPIStatus *rc = nullptr;
};

// Global because the fakes are lambdas without captures, the only kind that converts to the plain
// function pointers the tables hold.
std::vector<Call> g_calls;
// Entries have the form "C:Cleanup" or "C++:Cleanup", added by qel_record_stub_call at the end of
// this file.
std::vector<std::string> g_stubCalls;

// The defaults let a fake leave out what its slot does not take. A null rc therefore means either
// that the caller passed NULL or that the slot has no status parameter.
void Record(const char *slot, const void *self, std::vector<const void *> pointers = {},
            Numbers numbers = {}, const CMPIStatus *rc = nullptr)
{
    g_calls.push_back(Call{slot, self, std::move(pointers), std::move(numbers), rc});
}

// A status whose code tells which slot produced it.
CMPIStatus StatusOf(CMPIrc rc)
{
    // No two fakes use the same code. A returnInstance macro that went to returnObjectPath would
    // give CMPI_RC_ERR_ALREADY_EXISTS instead of CMPI_RC_ERR_NOT_FOUND.
    return CMPIStatus{rc, nullptr};
}

// Objects the fakes hand back, so a test can see the slot's result come through the macro.
CMPIString g_nameSpaceString{nullptr, nullptr};
// These objects have no function table: tests compare their addresses and must not call through
// them.
CMPIString g_classNameString{nullptr, nullptr};
// A name query that landed in getHostname would return this address and fail the comparison in the
// test.
CMPIString g_hostnameString{nullptr, nullptr};
// Also serves as the old message that the status tests expect to see cleared.
CMPIString g_newString{nullptr, nullptr};
CMPIObjectPath g_newPath{nullptr, nullptr};
CMPIInstance g_newInstance{nullptr, nullptr};
CMPIArray g_newArray{nullptr, nullptr};
CMPIDateTime g_nowDateTime{nullptr, nullptr};
CMPIDateTime g_binaryDateTime{nullptr, nullptr};
// Kept apart from g_context, so the attach and detach tests can tell that the context they passed
// is the one that arrived.
CMPIContext g_preparedContext{nullptr, nullptr};
// Compared by address in the tests, so the macros must pass on this very pointer and not a copy of
// the text.
const char kCharData[] = "Chassis Fan";
const char kKeyText[] = "CPU Temp";

// ---- Fake tables ---------------------------------------------------------------------------

CMPIStringFT g_stringFT = [] {
    // The braces set every slot to null. A slot without a fake stays null, so a macro that strays
    // into it cannot quietly pass. The lambda around this runs once, when the global is
    // initialised.
    CMPIStringFT ft{};
    ft.getCharPtr = [](const CMPIString *s, CMPIStatus *rc) -> const char * {
        Record("getCharPtr", s, {}, {}, rc);
        return kCharData;
    };
    return ft;
}();

CMPIResultFT g_resultFT = [] {
    CMPIResultFT ft{};
    // No test expects this slot. An instance or path sent through it by mistake would be recorded
    // as returnData and answered with CMPI_RC_ERR_FAILED.
    ft.returnData = [](const CMPIResult *r, const CMPIValue *v, CMPIType t) {
        Record("returnData", r, {v}, {t});
        return StatusOf(CMPI_RC_ERR_FAILED);
    };
    ft.returnInstance = [](const CMPIResult *r, const CMPIInstance *i) {
        Record("returnInstance", r, {i});
        return StatusOf(CMPI_RC_ERR_NOT_FOUND);
    };
    ft.returnObjectPath = [](const CMPIResult *r, const CMPIObjectPath *p) {
        Record("returnObjectPath", r, {p});
        return StatusOf(CMPI_RC_ERR_ALREADY_EXISTS);
    };
    ft.returnDone = [](const CMPIResult *r) {
        Record("returnDone", r);
        return StatusOf(CMPI_RC_ERR_INVALID_QUERY);
    };
    return ft;
}();

CMPIContextFT g_contextFT = [] {
    CMPIContextFT ft{};
    ft.release = [](CMPIContext *c) {
        Record("release", c);
        return StatusOf(CMPI_RC_ERR_ACCESS_DENIED);
    };
    ft.getEntry = [](const CMPIContext *c, const char *name, CMPIStatus *rc) {
        Record("getEntry", c, {name}, {}, rc);
        // Starts zeroed, so only the type and the value carry information here.
        CMPIData data{};
        data.type = CMPI_uint32;
        // All four bytes differ, so a value that was cut short or had its bytes reordered on the
        // way back would not match.
        data.value.uint32 = 0x12345678u;
        return data;
    };
    return ft;
}();

CMPIObjectPathFT g_pathFT = [] {
    CMPIObjectPathFT ft{};
    ft.getNameSpace = [](const CMPIObjectPath *p, CMPIStatus *rc) {
        Record("getNameSpace", p, {}, {}, rc);
        return &g_nameSpaceString;
    };
    // Has the same signature as the other two name queries, so a macro that used it by mistake
    // would still compile.
    ft.getHostname = [](const CMPIObjectPath *p, CMPIStatus *rc) {
        Record("getHostname", p, {}, {}, rc);
        return &g_hostnameString;
    };
    ft.getClassName = [](const CMPIObjectPath *p, CMPIStatus *rc) {
        Record("getClassName", p, {}, {}, rc);
        return &g_classNameString;
    };
    ft.addKey = [](CMPIObjectPath *p, const char *name, const CMPIValue *v, CMPIType t) {
        // The value pointer is recorded without being read, because for CMPI_chars it is the text
        // itself and not the address of a CMPIValue.
        Record("addKey", p, {name, v}, {t});
        return StatusOf(CMPI_RC_ERR_TYPE_MISMATCH);
    };
    ft.getKey = [](const CMPIObjectPath *p, const char *name, CMPIStatus *rc) {
        Record("getKey", p, {name}, {}, rc);
        CMPIData data{};
        data.type = CMPI_chars;
        // Set to something other than the zero default, so that the test can see the state come
        // back along with the type and the value.
        data.state = CMPI_keyValue;
        // The member is a plain char *, hence the cast; the tests only compare the pointer and
        // never write through it.
        data.value.chars = const_cast<char *>(kKeyText);
        return data;
    };
    return ft;
}();

// The number has to be copied during the call, since the value the macro caller passed may no
// longer exist when the test looks. SetUp does not reset it.
CMPIUint32 g_lastUint32 = 0;

CMPIInstanceFT g_instanceFT = [] {
    CMPIInstanceFT ft{};
    ft.setProperty = [](const CMPIInstance *i, const char *name, const CMPIValue *v, CMPIType t) {
        Record("setProperty", i, {name, v}, {t});
        // The value may be read as a union only for this type. For CMPI_chars v points at text,
        // and reading a number from it would give the first characters.
        if (t == CMPI_uint32)
            g_lastUint32 = v->uint32;
        return StatusOf(CMPI_RC_ERR_NO_SUCH_PROPERTY);
    };
    return ft;
}();

CMPIArrayFT g_arrayFT = [] {
    CMPIArrayFT ft{};
    ft.setElementAt = [](CMPIArray *a, CMPICount index, const CMPIValue *v, CMPIType t) {
        // The index goes before the type, matching the order of the parameters: element 3 with a
        // text is recorded as 3, CMPI_chars.
        Record("setElementAt", a, {v}, {index, t});
        return StatusOf(CMPI_RC_ERR_INVALID_PARAMETER);
    };
    return ft;
}();

CMPIBrokerFT g_brokerFT = [] {
    CMPIBrokerFT ft{};
    // Returns the address of a global, so the context stays valid after the call.
    ft.prepareAttachThread = [](const CMPIBroker *b, const CMPIContext *c) {
        Record("prepareAttachThread", b, {c});
        return &g_preparedContext;
    };
    ft.attachThread = [](const CMPIBroker *b, const CMPIContext *c) {
        Record("attachThread", b, {c});
        return StatusOf(CMPI_RC_ERR_INVALID_HANDLE);
    };
    ft.detachThread = [](const CMPIBroker *b, const CMPIContext *c) {
        Record("detachThread", b, {c});
        return StatusOf(CMPI_RC_ERR_INVALID_DATA_TYPE);
    };
    ft.deliverIndication = [](const CMPIBroker *b, const CMPIContext *c, const char *ns,
                              const CMPIInstance *ind) {
        // Three pointer arguments follow the broker, and the list keeps their order: context,
        // namespace, instance.
        Record("deliverIndication", b, {c, ns, ind});
        return StatusOf(CMPI_RC_ERROR_SYSTEM);
    };
    return ft;
}();

CMPIBrokerEncFT g_encFT = [] {
    CMPIBrokerEncFT ft{};
    ft.newInstance = [](const CMPIBroker *b, const CMPIObjectPath *p, CMPIStatus *rc) {
        Record("newInstance", b, {p}, {}, rc);
        return &g_newInstance;
    };
    ft.newObjectPath = [](const CMPIBroker *b, const char *ns, const char *cn, CMPIStatus *rc) {
        Record("newObjectPath", b, {ns, cn}, {}, rc);
        return &g_newPath;
    };
    ft.newString = [](const CMPIBroker *b, const char *text, CMPIStatus *rc) {
        Record("newString", b, {text}, {}, rc);
        return &g_newString;
    };
    ft.newArray = [](const CMPIBroker *b, CMPICount count, CMPIType type, CMPIStatus *rc) {
        // Count and type are both integers, so the compiler would accept them exchanged; the order
        // in this list is what exposes it.
        Record("newArray", b, {}, {count, type}, rc);
        return &g_newArray;
    };
    ft.newDateTime = [](const CMPIBroker *b, CMPIStatus *rc) {
        Record("newDateTime", b, {}, {}, rc);
        return &g_nowDateTime;
    };
    ft.newDateTimeFromBinary = [](const CMPIBroker *b, CMPIUint64 binTime, CMPIBoolean interval,
                                  CMPIStatus *rc) {
        // The status pointer is kept out of both lists and compared separately, as for the other
        // slots that take one.
        Record("newDateTimeFromBinary", b, {}, {binTime, interval}, rc);
        return &g_binaryDateTime;
    };
    // The return type has to be stated: the literal 1 would otherwise make the lambda return int,
    // and it would not convert to a slot returning CMPIBoolean.
    ft.classPathIsA = [](const CMPIBroker *b, const CMPIObjectPath *p, const char *type,
                         CMPIStatus *rc) -> CMPIBoolean {
        Record("classPathIsA", b, {p, type}, {}, rc);
        return 1;
    };
    return ft;
}();

// Each of these objects pairs a null handle with its fake table. The fakes never look at the
// handle, so null does no harm here.
CMPIString g_string{nullptr, &g_stringFT};
CMPIResult g_result{nullptr, &g_resultFT};
CMPIContext g_context{nullptr, &g_contextFT};
CMPIObjectPath g_path{nullptr, &g_pathFT};
CMPIInstance g_instance{nullptr, &g_instanceFT};
CMPIArray g_array{nullptr, &g_arrayFT};
// The broker carries two tables, one for thread and delivery services and one for the factories.
// Its last member stays null, so the macros tested here must manage without it.
CMPIBroker g_broker{nullptr, &g_brokerFT, &g_encFT, nullptr};

// ---- Fixture -------------------------------------------------------------------------------

class CmpiMacroTest : public ::testing::TestWithParam<const QelMacroCalls *> {
protected:
    // The call lists are globals and outlive a test, so entries from an earlier test or from the
    // other language's run would otherwise be counted in this one.
    void SetUp() override
    {
        g_calls.clear();
        g_stubCalls.clear();
    }

    const QelMacroCalls &M() const { return *GetParam(); }

    // The stub functions expected to have run, in order, all from this language's expansion.
    std::vector<std::string> StubCalls(std::initializer_list<const char *> functions) const
    {
        // Puts the language in front of each name in the same form as qel_record_stub_call, so a C
        // table that led to a C++ stub would not compare equal.
        std::vector<std::string> calls;
        for (const char *function : functions)
            calls.push_back(std::string(M().language) + ":" + function);
        return calls;
    }

    // The single call the macro made.
    const Call &OnlyCall() const
    {
        // An EXPECT rather than an ASSERT, because ASSERT can only be used in functions returning
        // void. The test carries on after a wrong count, so there must be something to return.
        EXPECT_EQ(g_calls.size(), 1u);
        // Static, so that a reference to it stays valid after the function returns.
        static const Call none = [] {
            Call call;
            call.slot = "(no call)";
            return call;
        }();
        // With several calls recorded this is the last one. The reference points into g_calls and
        // becomes invalid when the list is cleared or grows, so use it at once, as the tests do.
        return g_calls.empty() ? none : g_calls.back();
    }

    // Its address is what the tests compare. GoogleTest builds a new fixture for each test, so it
    // starts as OK every time.
    CMPIStatus m_status{CMPI_RC_OK, nullptr};
};

TEST_P(CmpiMacroTest, GetCharPtrCallsTheStringsSlotAndPassesTheStatusThrough)
{
    // EXPECT_EQ on character pointers compares addresses, so this passes only if the slot's own
    // pointer comes back.
    EXPECT_EQ(M().getCharPtr(&g_string, &m_status), kCharData);
    EXPECT_EQ(OnlyCall().slot, "getCharPtr");
    EXPECT_EQ(OnlyCall().self, &g_string);
    EXPECT_EQ(OnlyCall().rc, &m_status);

    // OnlyCall expects exactly one entry, so the list must be emptied before a second macro is
    // tried in the same test.
    g_calls.clear();
    EXPECT_EQ(M().getCharPtr(&g_string, nullptr), kCharData);
    EXPECT_EQ(OnlyCall().rc, nullptr);
}

TEST_P(CmpiMacroTest, ResultMacrosReachTheirOwnSlotsAndReturnTheirStatus)
{
    // The status code and the slot name are checked separately: the name shows where the call
    // went, the code that the slot's answer was not replaced on the way back.
    EXPECT_EQ(M().returnInstance(&g_result, &g_instance).rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(OnlyCall().slot, "returnInstance");
    EXPECT_EQ(OnlyCall().self, &g_result);
    // ElementsAre also checks the length, so an extra pointer argument would fail.
    EXPECT_THAT(OnlyCall().pointers, ::testing::ElementsAre(&g_instance));

    g_calls.clear();
    EXPECT_EQ(M().returnObjectPath(&g_result, &g_path).rc, CMPI_RC_ERR_ALREADY_EXISTS);
    EXPECT_EQ(OnlyCall().slot, "returnObjectPath");
    EXPECT_THAT(OnlyCall().pointers, ::testing::ElementsAre(&g_path));

    g_calls.clear();
    EXPECT_EQ(M().returnDone(&g_result).rc, CMPI_RC_ERR_INVALID_QUERY);
    EXPECT_EQ(OnlyCall().slot, "returnDone");
    EXPECT_EQ(OnlyCall().self, &g_result);
}

TEST_P(CmpiMacroTest, ReleaseAndContextEntryUseTheContextsTable)
{
    EXPECT_EQ(M().release(&g_context).rc, CMPI_RC_ERR_ACCESS_DENIED);
    EXPECT_EQ(OnlyCall().slot, "release");
    EXPECT_EQ(OnlyCall().self, &g_context);

    g_calls.clear();
    // The entry name is a constant from the CMPI headers; the text check below pins what it
    // spells.
    const CMPIData entry = M().getContextEntry(&g_context, CMPIInvocationFlags, &m_status);
    EXPECT_EQ(OnlyCall().slot, "getEntry");
    // Using at throws when no pointer was recorded, so the test fails instead of reading past the
    // end of an empty list.
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers.at(0)), "CMPIInvocationFlags");
    EXPECT_EQ(OnlyCall().rc, &m_status);
    EXPECT_EQ(entry.type, CMPI_uint32);
    EXPECT_EQ(entry.value.uint32, 0x12345678u);
}

TEST_P(CmpiMacroTest, ObjectPathNameQueriesAreNotConfused)
{
    EXPECT_EQ(M().getNameSpace(&g_path, &m_status), &g_nameSpaceString);
    EXPECT_EQ(OnlyCall().slot, "getNameSpace");
    EXPECT_EQ(OnlyCall().rc, &m_status);

    g_calls.clear();
    // The first query passed a status and this one passes NULL, so both forms are covered.
    EXPECT_EQ(M().getClassName(&g_path, nullptr), &g_classNameString);
    EXPECT_EQ(OnlyCall().slot, "getClassName");
    EXPECT_EQ(OnlyCall().self, &g_path);
    EXPECT_EQ(OnlyCall().rc, nullptr);
}

TEST_P(CmpiMacroTest, CharsValuesArePassedAsTheTextPointerItself)
{
    const char *text = kCharData;

    EXPECT_EQ(M().addKeyChars(&g_path, "Name", text).rc, CMPI_RC_ERR_TYPE_MISMATCH);
    EXPECT_EQ(OnlyCall().slot, "addKey");
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers.at(0)), "Name");
    // Compares addresses: a macro that passed the address of the variable text instead of its
    // content would fail here.
    EXPECT_EQ(OnlyCall().pointers.at(1), text);
    EXPECT_EQ(OnlyCall().numbers, Numbers({CMPI_chars}));

    g_calls.clear();
    EXPECT_EQ(M().setPropertyChars(&g_instance, "CurrentState", text).rc,
              CMPI_RC_ERR_NO_SUCH_PROPERTY);
    EXPECT_EQ(OnlyCall().slot, "setProperty");
    EXPECT_EQ(OnlyCall().self, &g_instance);
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers.at(0)), "CurrentState");
    EXPECT_EQ(OnlyCall().pointers.at(1), text);
    EXPECT_EQ(OnlyCall().numbers, Numbers({CMPI_chars}));

    g_calls.clear();
    // The index 3 must arrive in front of the type code, and the text in the place of the value
    // pointer.
    EXPECT_EQ(M().setArrayElementChars(&g_array, 3, text).rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(OnlyCall().slot, "setElementAt");
    EXPECT_EQ(OnlyCall().self, &g_array);
    EXPECT_EQ(OnlyCall().pointers.at(0), text);
    EXPECT_EQ(OnlyCall().numbers, Numbers({3, CMPI_chars}));
}

TEST_P(CmpiMacroTest, ScalarPropertyValueIsReadThroughTheValuePointer)
{
    // The two halves of the number differ, so a value cut to 16 bits would arrive as 1.
    M().setPropertyUint32(&g_instance, "PollingInterval", 0xCAFE0001u);
    EXPECT_EQ(OnlyCall().slot, "setProperty");
    EXPECT_EQ(OnlyCall().numbers, Numbers({CMPI_uint32}));
    EXPECT_EQ(g_lastUint32, 0xCAFE0001u);
}

TEST_P(CmpiMacroTest, GetKeyReturnsTheSlotsDataWhole)
{
    // The struct comes back by value, and its type, state and value are each checked against what
    // the fake put in.
    const CMPIData key = M().getKey(&g_path, "Name", &m_status);
    EXPECT_EQ(OnlyCall().slot, "getKey");
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers.at(0)), "Name");
    EXPECT_EQ(OnlyCall().rc, &m_status);
    EXPECT_EQ(key.type, CMPI_chars);
    EXPECT_EQ(key.state, CMPI_keyValue);
    EXPECT_EQ(key.value.chars, kKeyText);
}

TEST_P(CmpiMacroTest, BrokerFactoriesPassTheirArgumentsInOrder)
{
    EXPECT_EQ(M().newObjectPath(&g_broker, "root/cimv2", "ZEB_SpNumericSensorAlert", &m_status),
              &g_newPath);
    EXPECT_EQ(OnlyCall().slot, "newObjectPath");
    EXPECT_EQ(OnlyCall().self, &g_broker);
    // An ASSERT, because the unchecked indexing below would be undefined with fewer than two
    // entries.
    ASSERT_EQ(OnlyCall().pointers.size(), 2u);
    // Namespace and class name are both const char *, so the compiler would accept them exchanged;
    // their texts show the order.
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers[0]), "root/cimv2");
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers[1]), "ZEB_SpNumericSensorAlert");
    EXPECT_EQ(OnlyCall().rc, &m_status);

    g_calls.clear();
    EXPECT_EQ(M().newInstance(&g_broker, &g_path, nullptr), &g_newInstance);
    EXPECT_EQ(OnlyCall().slot, "newInstance");
    EXPECT_THAT(OnlyCall().pointers, ::testing::ElementsAre(&g_path));
    EXPECT_EQ(OnlyCall().rc, nullptr);

    g_calls.clear();
    EXPECT_EQ(M().newString(&g_broker, "text", &m_status), &g_newString);
    EXPECT_EQ(OnlyCall().slot, "newString");
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers.at(0)), "text");

    g_calls.clear();
    // The count is 5 and the type is CMPI_chars, in that order.
    EXPECT_EQ(M().newArray(&g_broker, 5, CMPI_chars, &m_status), &g_newArray);
    EXPECT_EQ(OnlyCall().slot, "newArray");
    EXPECT_EQ(OnlyCall().numbers, Numbers({5, CMPI_chars}));
    EXPECT_EQ(OnlyCall().rc, &m_status);

    g_calls.clear();
    EXPECT_EQ(M().newDateTime(&g_broker, &m_status), &g_nowDateTime);
    EXPECT_EQ(OnlyCall().slot, "newDateTime");
    EXPECT_EQ(OnlyCall().rc, &m_status);

    g_calls.clear();
    // The fake answers 1, so a macro that dropped the result and gave back 0 would fail.
    EXPECT_TRUE(M().classPathIsA(&g_broker, &g_path, "CIM_NumericSensor", nullptr));
    EXPECT_EQ(OnlyCall().slot, "classPathIsA");
    ASSERT_EQ(OnlyCall().pointers.size(), 2u);
    EXPECT_EQ(OnlyCall().pointers[0], &g_path);
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers[1]), "CIM_NumericSensor");
}

TEST_P(CmpiMacroTest, DateTimeFromBinaryKeepsAll64BitsOfTheTime)
{
    // Every byte is different and the upper half is not zero: cut to 32 bits, the time would
    // arrive as 0x89ABCDEF.
    const CMPIUint64 microseconds = 0x0123456789ABCDEFull;
    EXPECT_EQ(M().newDateTimeFromBinary(&g_broker, microseconds, 1, &m_status), &g_binaryDateTime);
    EXPECT_EQ(OnlyCall().slot, "newDateTimeFromBinary");
    // The interval flag follows as 1, which also shows that it was not lost or merged into the
    // time.
    EXPECT_EQ(OnlyCall().numbers, Numbers({microseconds, 1}));
    EXPECT_EQ(OnlyCall().rc, &m_status);
}

TEST_P(CmpiMacroTest, ThreadMacrosUseTheBrokersTable)
{
    EXPECT_EQ(M().prepareAttachThread(&g_broker, &g_context), &g_preparedContext);
    EXPECT_EQ(OnlyCall().slot, "prepareAttachThread");
    EXPECT_EQ(OnlyCall().self, &g_broker);
    EXPECT_THAT(OnlyCall().pointers, ::testing::ElementsAre(&g_context));

    g_calls.clear();
    // Passes the prepared context rather than g_context, so an argument left over from the call
    // before would show.
    EXPECT_EQ(M().attachThread(&g_broker, &g_preparedContext).rc, CMPI_RC_ERR_INVALID_HANDLE);
    EXPECT_EQ(OnlyCall().slot, "attachThread");
    EXPECT_THAT(OnlyCall().pointers, ::testing::ElementsAre(&g_preparedContext));

    g_calls.clear();
    EXPECT_EQ(M().detachThread(&g_broker, &g_preparedContext).rc, CMPI_RC_ERR_INVALID_DATA_TYPE);
    EXPECT_EQ(OnlyCall().slot, "detachThread");
    EXPECT_THAT(OnlyCall().pointers, ::testing::ElementsAre(&g_preparedContext));
}

TEST_P(CmpiMacroTest, DeliverIndicationPassesContextNamespaceAndInstance)
{
    EXPECT_EQ(M().deliverIndication(&g_broker, &g_preparedContext, "root/cimv2", &g_instance).rc,
              CMPI_RC_ERROR_SYSTEM);
    EXPECT_EQ(OnlyCall().slot, "deliverIndication");
    EXPECT_EQ(OnlyCall().self, &g_broker);
    // Guards the three indexed reads that follow.
    ASSERT_EQ(OnlyCall().pointers.size(), 3u);
    EXPECT_EQ(OnlyCall().pointers[0], &g_preparedContext);
    EXPECT_STREQ(static_cast<const char *>(OnlyCall().pointers[1]), "root/cimv2");
    EXPECT_EQ(OnlyCall().pointers[2], &g_instance);
}

TEST_P(CmpiMacroTest, StatusMacrosSetTheCodeAndNoMessage)
{
    const CMPIStatus returned = M().returnStatus(CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(returned.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(returned.msg, nullptr);

    // Starts with an error code and a message, so that both writes can be seen. A macro that set
    // only the code would leave the old message behind.
    CMPIStatus status{CMPI_RC_ERR_FAILED, &g_newString};
    M().setStatus(&status, CMPI_RC_ERR_METHOD_NOT_AVAILABLE);
    EXPECT_EQ(status.rc, CMPI_RC_ERR_METHOD_NOT_AVAILABLE);
    EXPECT_EQ(status.msg, nullptr);

    M().setStatus(nullptr, CMPI_RC_OK);  // nothing to set, and no crash
    // The status macros work on the struct alone and must not reach any table.
    EXPECT_TRUE(g_calls.empty());
}

TEST_P(CmpiMacroTest, NullObjectIsAMissingObjectOrOneWithoutHandle)
{
    // Only its address matters: any handle that is not null makes the object count as present.
    int handle = 0;
    CMPIInstance withHandle{&handle, &g_instanceFT};
    CMPIInstance withoutHandle{nullptr, &g_instanceFT};

    // A missing object must be recognised before its handle is read, since there is nothing to
    // read it from.
    EXPECT_EQ(M().isNullObject(nullptr), 1);
    EXPECT_EQ(M().isNullObject(&withoutHandle), 1);
    EXPECT_EQ(M().isNullObject(&withHandle), 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_P(CmpiMacroTest, InstanceStubTableLeadsEachSlotToItsFunction)
{
    // Filled with a failure, so that the checks below prove the factory wrote OK and cleared the
    // message.
    CMPIStatus status{CMPI_RC_ERR_FAILED, &g_newString};
    CMPIInstanceMI *mi = M().createInstanceMI(&g_broker, &g_context, &status);
    ASSERT_NE(mi, nullptr);
    ASSERT_NE(mi->ft, nullptr);
    EXPECT_EQ(M().stubBroker(), &g_broker);
    EXPECT_EQ(status.rc, CMPI_RC_OK);
    EXPECT_EQ(status.msg, nullptr);
    EXPECT_EQ(mi->ft->ftVersion, CMPIVersion100);
    EXPECT_EQ(mi->ft->miVersion, CMPIVersion100);
    // Must stop the test on null, because the substring match needs a real string.
    ASSERT_NE(mi->ft->miName, nullptr);
    // The table's name only has to contain the provider's name, so anything the stub macro adds
    // around it is accepted.
    EXPECT_THAT(mi->ft->miName, ::testing::HasSubstr(M().stubProviderName));

    const CMPIInstanceMIFT &ft = *mi->ft;
    // From here each slot is called once in a fixed order. The returned statuses are ignored,
    // since the recorded names alone tell which function ran.
    ft.cleanup(mi, &g_context, 0);
    ft.enumerateInstanceNames(mi, &g_context, &g_result, &g_path);
    ft.enumerateInstances(mi, &g_context, &g_result, &g_path, nullptr);
    ft.getInstance(mi, &g_context, &g_result, &g_path, nullptr);
    ft.createInstance(mi, &g_context, &g_result, &g_path, &g_instance);
    ft.modifyInstance(mi, &g_context, &g_result, &g_path, &g_instance, nullptr);
    ft.deleteInstance(mi, &g_context, &g_result, &g_path);
    ft.execQuery(mi, &g_context, &g_result, &g_path, "SELECT * FROM X", "WQL");
    // Order matters in this comparison. enumerateInstanceNames and deleteInstance are called with
    // the same kinds of argument, and if their functions were exchanged in the table, the two
    // names would appear in each other's place.
    EXPECT_EQ(g_stubCalls, StubCalls({"Cleanup", "EnumInstanceNames", "EnumInstances",
                                      "GetInstance", "CreateInstance", "ModifyInstance",
                                      "DeleteInstance", "ExecQuery"}));
}

TEST_P(CmpiMacroTest, IndicationStubTableLeadsEachSlotToItsFunction)
{
    // Passes NULL for the status, so the factory has to cope with a caller that does not want one.
    CMPIIndicationMI *mi = M().createIndicationMI(&g_broker, &g_context, nullptr);
    ASSERT_NE(mi, nullptr);
    ASSERT_NE(mi->ft, nullptr);
    EXPECT_EQ(M().stubBroker(), &g_broker);
    EXPECT_EQ(mi->ft->ftVersion, CMPIVersion100);
    EXPECT_EQ(mi->ft->miVersion, CMPIVersion100);
    ASSERT_NE(mi->ft->miName, nullptr);
    EXPECT_THAT(mi->ft->miName, ::testing::HasSubstr(M().stubProviderName));

    const CMPIIndicationMIFT &ft = *mi->ft;
    // This cleanup reports itself as "IndicationCleanup", which keeps it apart from the "Cleanup"
    // of the instance table.
    ft.cleanup(mi, &g_context, 1);
    ft.authorizeFilter(mi, &g_context, nullptr, "ZEB_SpNumericSensorAlert", &g_path, "owner");
    ft.mustPoll(mi, &g_context, nullptr, "ZEB_SpNumericSensorAlert", &g_path);
    // The activation slots have identical signatures, and so do the two that enable and disable;
    // only the recorded names can tell the members of a pair apart.
    ft.activateFilter(mi, &g_context, nullptr, "ZEB_SpNumericSensorAlert", &g_path, 1);
    ft.deActivateFilter(mi, &g_context, nullptr, "ZEB_SpNumericSensorAlert", &g_path, 1);
    ft.enableIndications(mi, &g_context);
    ft.disableIndications(mi, &g_context);
    EXPECT_EQ(g_stubCalls, StubCalls({"IndicationCleanup", "AuthorizeFilter", "MustPoll",
                                      "ActivateFilter", "DeActivateFilter", "EnableIndications",
                                      "DisableIndications"}));
}

// Each TEST_P above runs twice, once with the function set compiled as C and once with the one
// compiled as C++.
INSTANTIATE_TEST_SUITE_P(Languages, CmpiMacroTest,
                         ::testing::Values(&qel_c_macro_calls, &qel_cxx_macro_calls),
                         [](const ::testing::TestParamInfo<const QelMacroCalls *> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the language "C++" has to be spelled Cxx.
                             return std::string(std::strcmp(info.param->language, "C") == 0
                                                    ? "C"
                                                    : "Cxx");
                         });

}  // namespace

// Test names show the language rather than an address.
void PrintTo(const QelMacroCalls *calls, std::ostream *os)
{
    *os << calls->language;
}

// Stub functions of both languages report here, each with the language it was compiled in.
extern "C" void qel_record_stub_call(const char *language, const char *function)
{
    // Keep this form in step with StubCalls, which builds the expected entries. The C linkage is
    // what lets the stubs compiled as C find this function.
    g_stubCalls.push_back(std::string(language) + ":" + function);
}
