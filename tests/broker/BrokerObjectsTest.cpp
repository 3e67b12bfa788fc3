/*
 * Drives the broker through the CMPI macros a provider uses and checks instances, object paths,
 * arrays, contexts and object lifetimes. Each test opens a CallScope, which owns the objects
 * created during the call and frees them when it ends; a prepared context is the exception and
 * lives until it is released or its thread detaches. Results are checked in two ways: through the
 * CMPI getters, as a provider sees them, and through Broker::Snapshot, which gives a record to
 * compare with a hand-built one. The lifetime tests rely on exact counts, so an extra object
 * created in them changes the expected numbers.
 */
#include "qelbroker/Broker.h"

#include <cmpimacs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using qel::broker::Broker;
using qel::broker::InstanceRecord;
using qel::broker::PathRecord;
using qel::broker::Value;
using ::testing::IsEmpty;

namespace {

// Supplies shorthand for creating objects; the helpers do not open a call themselves, so each test
// holds its own CallScope before using them.
class BrokerObjectsTest : public ::testing::Test
{
protected:
    const CMPIBroker* mb() const { return m_Broker.Handle(); }

    // Checks with EXPECT because googletest's ASSERT macros need a function returning void; after
    // a failure the test therefore goes on with whatever pointer came back.
    CMPIObjectPath* NewPath(const char* ns = "root/test", const char* cls = "Test_Item")
    {
        CMPIStatus rc;
        CMPIObjectPath* path = CMNewObjectPath(mb(), ns, cls, &rc);
        EXPECT_EQ(rc.rc, CMPI_RC_OK);
        return path;
    }

    // Creates two broker objects, the path and the instance. The path is not released here and
    // lives until the call ends, which matters wherever live objects are counted.
    CMPIInstance* NewInstance()
    {
        CMPIStatus rc;
        CMPIInstance* instance = CMNewInstance(mb(), NewPath(), &rc);
        EXPECT_EQ(rc.rc, CMPI_RC_OK);
        return instance;
    }

    // Copies the characters into a std::string, so the result does not depend on the broker
    // object's lifetime. A null handle becomes visible text, letting the comparison fail readably
    // instead of dereferencing null.
    static std::string Text(CMPIString* string) { return string == nullptr ? "<null>" : CMGetCharPtr(string); }

    // googletest builds a new fixture for each test, so object counts and recorded errors start
    // afresh. The CallScope locals in a test body are destroyed before this member.
    Broker m_Broker;
};

}  // namespace

// Sets one property of each kind, then checks the result twice: as a whole record against an
// expected one, and property by property through the getters.
TEST_F(BrokerObjectsTest, InstancePropertiesKeepTheirTypesAndValues)
{
    Broker::CallScope call(m_Broker);
    CMPIStatus rc;
    CMPIInstance* instance = NewInstance();
    const CMPIUint8 u8 = 200;
    const CMPISint64 s64 = -5;
    const CMPIReal32 r32 = 1.5f;
    const CMPIChar16 c16 = 'x';
    CMPIString* string = CMNewString(mb(), "text", &rc);
    // The binary form counts microseconds: 86400000000 is 24 * 3600 * 1000000, one day. The
    // argument 1 marks it as an interval rather than a point in time.
    CMPIDateTime* interval = CMNewDateTimeFromBinary(mb(), 86400000000ULL, 1, &rc);
    // Two elements are allocated but only index 0 is set, so index 1 must stay a typed null
    // through the property copy.
    CMPIArray* numbers = CMNewArray(mb(), 2, CMPI_uint32, &rc);
    const CMPIUint32 one = 1;
    CMSetArrayElementAt(numbers, 0, &one, CMPI_uint32);
    CMPIObjectPath* ref = NewPath("root/other", "Test_Other");
    CMAddKey(ref, "Id", &one, CMPI_uint32);

    EXPECT_EQ(CMSetProperty(instance, "U8", &u8, CMPI_uint8).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "S64", &s64, CMPI_sint64).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "R32", &r32, CMPI_real32).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "C16", &c16, CMPI_char16).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "Chars", "chars", CMPI_chars).rc, CMPI_RC_OK);
    // For handle types the value argument is the address of the pointer, because the macro treats
    // it as a CMPIValue whose member is that pointer. CMPI_chars above is the exception and takes
    // the character pointer itself.
    EXPECT_EQ(CMSetProperty(instance, "Str", &string, CMPI_string).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "When", &interval, CMPI_dateTime).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "Numbers", &numbers, CMPI_uint32A).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(instance, "Ref", &ref, CMPI_ref).rc, CMPI_RC_OK);
    // A null value pointer still creates the property; it keeps its type, sint32, and counts
    // towards the total.
    EXPECT_EQ(CMSetProperty(instance, "Missing", nullptr, CMPI_sint32).rc, CMPI_RC_OK);
    // The same name in other letters replaces the value in its place.
    const CMPIUint8 u8Again = 201;
    EXPECT_EQ(CMSetProperty(instance, "u8", &u8Again, CMPI_uint8).rc, CMPI_RC_OK);

    // Built without going through the CMPI calls, so a mistake in them cannot show up on both
    // sides of the comparison.
    InstanceRecord expected;
    expected.path = PathRecord("root/test", "Test_Item");
    expected.properties.Set("U8", Value::Unsigned(CMPI_uint8, 201));
    expected.properties.Set("S64", Value::Signed(CMPI_sint64, -5));
    // 1.5 is exact in binary floating point, so comparing the stored real cannot fail on rounding.
    expected.properties.Set("R32", Value::Real(CMPI_real32, 1.5));
    expected.properties.Set("C16", Value::Char16('x'));
    expected.properties.Set("Chars", Value::Chars("chars"));
    expected.properties.Set("Str", Value::String("text"));
    expected.properties.Set("When", Value::DateTime(86400000000ULL, true));
    expected.properties.Set("Numbers", Value::Array(CMPI_uint32, {Value::Unsigned(CMPI_uint32, 1), Value::Null(CMPI_uint32)}));
    expected.properties.Set("Ref", Value::Ref(PathRecord("root/other", "Test_Other").AddKey("Id", Value::Unsigned(CMPI_uint32, 1))));
    expected.properties.Set("Missing", Value::Null(CMPI_sint32));
    EXPECT_EQ(Broker::Snapshot(instance), expected);

    // What the provider reads back.
    EXPECT_EQ(CMGetPropertyCount(instance, nullptr), 10u);
    CMPIData data = CMGetProperty(instance, "U8", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(data.type, CMPI_uint8);
    EXPECT_EQ(data.value.uint8, 201);
    // Looked up in other letters than it was set with: reading ignores case just as setting does.
    data = CMGetProperty(instance, "chars", nullptr);
    EXPECT_EQ(data.type, CMPI_chars);
    EXPECT_STREQ(data.value.chars, "chars");
    data = CMGetProperty(instance, "Str", nullptr);
    EXPECT_EQ(data.type, CMPI_string);
    EXPECT_EQ(Text(data.value.string), "text");
    data = CMGetProperty(instance, "When", nullptr);
    EXPECT_EQ(CMGetBinaryFormat(data.value.dateTime, nullptr), 86400000000ULL);
    EXPECT_TRUE(CMIsInterval(data.value.dateTime, nullptr));
    data = CMGetProperty(instance, "Numbers", nullptr);
    EXPECT_EQ(data.type, CMPI_uint32A);
    EXPECT_EQ(CMGetArrayCount(data.value.array, nullptr), 2u);
    EXPECT_EQ(CMGetArrayElementAt(data.value.array, 0, nullptr).value.uint32, 1u);
    EXPECT_TRUE(CMIsNullValue(CMGetArrayElementAt(data.value.array, 1, nullptr)));
    data = CMGetProperty(instance, "Ref", nullptr);
    EXPECT_EQ(Text(CMGetClassName(data.value.ref, nullptr)), "Test_Other");
    EXPECT_TRUE(CMIsNullValue(CMGetProperty(instance, "Missing", nullptr)));
    CMPIString* name = nullptr;
    // Positions follow the order of first setting: U8 is 0, S64 is 1, R32 is 2. Replacing U8
    // through the name "u8" neither moved it nor added an eleventh property.
    data = CMGetPropertyAt(instance, 2, &name, &rc);
    EXPECT_EQ(Text(name), "R32");
    EXPECT_FLOAT_EQ(data.value.real32, 1.5f);
    EXPECT_THAT(m_Broker.Errors(), IsEmpty());
}

// Each call must report its own error code, carry no message and leave the instance without
// properties.
TEST_F(BrokerObjectsTest, BadPropertyCallsFailWithAStatus)
{
    Broker::CallScope call(m_Broker);
    CMPIInstance* instance = NewInstance();
    CMPIObjectPath* path = NewPath();
    CMPIArray* numbers = CMNewArray(mb(), 1, CMPI_uint32, nullptr);
    // Has neither a handle nor a function table, so the broker has to reject it without calling
    // through it.
    CMPIString foreignString = {nullptr, nullptr};
    CMPIString* foreign = &foreignString;
    // Borrows a real function table, since CMSetProperty calls through it; only then does the call
    // reach the broker's own check for the null handle.
    CMPIInstance handleless = {nullptr, instance->ft};
    const CMPISint32 zero = 0;

    struct Case
    {
        const char* what;
        CMPIStatus status;
        CMPIrc rc;
    };
    // The getters return data and give their status through a pointer, so these two calls run
    // before the table. The setters return a status and run while the table is being initialised.
    CMPIStatus missing;
    CMGetProperty(instance, "Nothing", &missing);
    CMPIStatus outOfRange;
    CMGetPropertyAt(instance, 5, nullptr, &outOfRange);
    const Case cases[] = {
        {"missing property", missing, CMPI_RC_ERR_NO_SUCH_PROPERTY},
        {"index past the end", outOfRange, CMPI_RC_ERR_NO_SUCH_PROPERTY},
        {"type without values", CMSetProperty(instance, "A", &zero, CMPI_args), CMPI_RC_ERR_INVALID_DATA_TYPE},
        {"no name", CMSetProperty(instance, nullptr, &zero, CMPI_sint32), CMPI_RC_ERR_INVALID_PARAMETER},
        {"foreign string", CMSetProperty(instance, "A", &foreign, CMPI_string), CMPI_RC_ERR_INVALID_HANDLE},
        {"array of another type", CMSetProperty(instance, "A", &numbers, CMPI_charsA), CMPI_RC_ERR_TYPE_MISMATCH},
        {"instance without handle", CMSetProperty(&handleless, "A", &zero, CMPI_sint32), CMPI_RC_ERR_INVALID_HANDLE},
        {"path passed as instance",
         instance->ft->setProperty(reinterpret_cast<CMPIInstance*>(path), "A",
                                   reinterpret_cast<const CMPIValue*>(&zero), CMPI_sint32),
         CMPI_RC_ERR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.rc, c.rc) << c.what;
        EXPECT_EQ(c.status.msg, nullptr) << c.what;
    }
    // Several rejected calls named the property "A"; a count of zero shows that none of them left
    // a partial entry behind.
    EXPECT_EQ(CMGetPropertyCount(instance, nullptr), 0u);
}

TEST_F(BrokerObjectsTest, ObjectPathKeepsHostNamespaceClassAndKeys)
{
    Broker::CallScope call(m_Broker);
    CMPIObjectPath* path = NewPath();
    const CMPIUint16 id = 3;
    EXPECT_EQ(CMSetHostname(path, "pos1").rc, CMPI_RC_OK);
    EXPECT_EQ(CMAddKey(path, "Name", "first", CMPI_chars).rc, CMPI_RC_OK);
    EXPECT_EQ(CMAddKey(path, "Id", &id, CMPI_uint16).rc, CMPI_RC_OK);
    // Replaces the value of "Name" but keeps its position and first spelling, so the path still
    // has two keys and "Id" stays at index 1.
    EXPECT_EQ(CMAddKey(path, "NAME", "a \"quoted\" name", CMPI_chars).rc, CMPI_RC_OK);

    EXPECT_EQ(CMGetKeyCount(path, nullptr), 2u);
    CMPIStatus rc;
    const CMPIData name = CMGetKey(path, "name", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_TRUE(CMIsKeyValue(name));
    EXPECT_STREQ(name.value.chars, "a \"quoted\" name");
    CMPIString* keyName = nullptr;
    EXPECT_EQ(CMGetKeyAt(path, 1, &keyName, nullptr).value.uint16, 3);
    EXPECT_EQ(Text(keyName), "Id");
    CMGetKey(path, "Other", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    EXPECT_EQ(Text(CMGetNameSpace(path, nullptr)), "root/test");
    EXPECT_EQ(Text(CMGetHostname(path, nullptr)), "pos1");
    // String keys are quoted with inner quotes escaped by a backslash, while numeric keys are
    // written bare, in the order they were added.
    EXPECT_EQ(Text(CMObjectPathToString(path, nullptr)), "//pos1/root/test:Test_Item.Name=\"a \\\"quoted\\\" name\",Id=3");

    // A clone is a copy of its own.
    CMPIObjectPath* copy = CMClone(path, nullptr);
    EXPECT_EQ(CMSetClassName(copy, "Test_Copy").rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetNameSpace(copy, "root/copy").rc, CMPI_RC_OK);
    EXPECT_EQ(Broker::Snapshot(path).className, "Test_Item");
    // Only host and namespace are taken over: the target keeps its class and gains none of the
    // keys. Seeing "pos1" here also shows that the clone carried the host along.
    CMPIObjectPath* target = NewPath("", "Test_Target");
    EXPECT_EQ(CMSetHostAndNameSpaceFromObjectPath(target, copy).rc, CMPI_RC_OK);
    EXPECT_EQ(Broker::Snapshot(target).ToString(), "//pos1/root/copy:Test_Target");
    EXPECT_EQ(CMSetNameSpace(copy, nullptr).rc, CMPI_RC_ERR_INVALID_PARAMETER);
}

TEST_F(BrokerObjectsTest, ArrayElementsAreTypedAndBounded)
{
    Broker::CallScope call(m_Broker);
    CMPIStatus rc;
    CMPIArray* states = CMNewArray(mb(), 2, CMPI_chars, &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(CMGetArrayCount(states, nullptr), 2u);
    EXPECT_EQ(CMGetArrayType(states, nullptr), CMPI_chars);
    EXPECT_TRUE(CMIsNullValue(CMGetArrayElementAt(states, 0, nullptr)));
    EXPECT_EQ(CMSetArrayElementAt(states, 0, "Ok", CMPI_chars).rc, CMPI_RC_OK);
    // Keeps a raw pointer into the array's element, as a provider might, to be read again after
    // the next write.
    const char* first = CMGetArrayElementAt(states, 0, nullptr).value.chars;
    // Setting another element leaves the character data already handed out in place.
    EXPECT_EQ(CMSetArrayElementAt(states, 1, "a state with a name too long for any short-string buffer", CMPI_chars).rc,
              CMPI_RC_OK);
    EXPECT_STREQ(first, "Ok");

    const CMPIUint16 number = 1;
    // The index is valid here and only the type is wrong; the next call has the right type but an
    // index equal to the size, so each error is provoked alone.
    EXPECT_EQ(CMSetArrayElementAt(states, 1, &number, CMPI_uint16).rc, CMPI_RC_ERR_TYPE_MISMATCH);
    EXPECT_EQ(CMSetArrayElementAt(states, 2, "late", CMPI_chars).rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    CMGetArrayElementAt(states, 2, &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // Array types cannot be nested, and null and args have no element values, so creation returns
    // no array at all.
    for (const CMPIType elementType : {CMPIType(CMPI_charsA), CMPIType(CMPI_null), CMPIType(CMPI_args)}) {
        EXPECT_EQ(CMNewArray(mb(), 1, elementType, &rc), nullptr);
        EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_DATA_TYPE) << elementType;
    }
}

TEST_F(BrokerObjectsTest, PreparedContextCopiesTheEntriesAndOutlivesItsCall)
{
    // Declared outside the inner block so that it can be used after the CallScope, and the context
    // it was copied from, are gone.
    CMPIContext* prepared = nullptr;
    {
        Broker::CallScope call(m_Broker, "root/test");
        CMPIStatus rc;
        const CMPIData ns = CMGetContextEntry(call.Context(), CMPIInitNameSpace, &rc);
        EXPECT_EQ(rc.rc, CMPI_RC_OK);
        EXPECT_STREQ(ns.value.chars, "root/test");
        const CMPIUint32 id = 42;
        EXPECT_EQ(CMAddContextEntry(call.Context(), "Test_Id", &id, CMPI_uint32).rc, CMPI_RC_OK);
        // Three entries: the one that a call without a namespace also has, the namespace, and
        // Test_Id.
        EXPECT_EQ(CMGetContextEntryCount(call.Context(), nullptr), 3u);
        prepared = CBPrepareAttachThread(mb(), call.Context());
        ASSERT_NE(prepared, nullptr);
    }
    EXPECT_EQ(m_Broker.PreparedContexts(), 1u);
    EXPECT_EQ(CMGetContextEntry(prepared, "Test_Id", nullptr).value.uint32, 42u);
    // The end of the call did not free this context, so it has to be released explicitly before
    // both counts can reach zero.
    EXPECT_EQ(CMRelease(prepared).rc, CMPI_RC_OK);
    EXPECT_EQ(m_Broker.PreparedContexts(), 0u);
    EXPECT_EQ(m_Broker.LiveObjects(), 0u);
}

TEST_F(BrokerObjectsTest, ObjectsOfACallDieWhenItReturns)
{
    const std::size_t freedBefore = m_Broker.FreedObjects();
    {
        Broker::CallScope call(m_Broker);
        CMPIInstance* instance = NewInstance();
        CMNewString(mb(), "text", nullptr);
        // The call's context, the path and the instance, the string.
        EXPECT_EQ(m_Broker.LiveObjects(), 4u);
        // Releasing the instance early frees it alone; the path it was created from stays until
        // the call ends.
        EXPECT_EQ(CMRelease(instance).rc, CMPI_RC_OK);
        EXPECT_EQ(m_Broker.LiveObjects(), 3u);
    }
    EXPECT_EQ(m_Broker.LiveObjects(), 0u);
    // One object was freed by the explicit release and three by the end of the call, so the
    // released instance is not counted twice.
    EXPECT_EQ(m_Broker.FreedObjects(), freedBefore + 4);
}

TEST_F(BrokerObjectsTest, ObjectsOfAnAttachedThreadDieAtDetach)
{
    Broker::CallScope call(m_Broker);
    CMPIContext* prepared = CBPrepareAttachThread(mb(), call.Context());
    // Counts two objects, the call's context and the prepared one. The attached thread's path
    // makes three, and the detach leaves one.
    const std::size_t liveInCall = m_Broker.LiveObjects();
    std::size_t liveAttached = 0;
    std::thread thread([&] {
        EXPECT_EQ(CBAttachThread(mb(), prepared).rc, CMPI_RC_OK);
        NewPath();
        liveAttached = m_Broker.LiveObjects();
        EXPECT_EQ(CBDetachThread(mb(), prepared).rc, CMPI_RC_OK);
    });
    // Must come before liveAttached is read: the thread writes that plain variable, and the join
    // makes the write visible here.
    thread.join();
    EXPECT_EQ(liveAttached, liveInCall + 1);
    // The detach freed the thread's objects and, as real object managers do, its context.
    EXPECT_EQ(m_Broker.LiveObjects(), liveInCall - 1);
    // The detach has already consumed the prepared context, so this test must not release it as
    // the earlier one does.
    EXPECT_EQ(m_Broker.PreparedContexts(), 0u);
    // The call's own objects are untouched.
    EXPECT_EQ(CMGetContextEntryCount(call.Context(), nullptr), 1u);
    EXPECT_THAT(m_Broker.Errors(), IsEmpty());
}
