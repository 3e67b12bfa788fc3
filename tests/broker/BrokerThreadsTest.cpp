/*
 * Exercises the broker's thread services from provider threads and from the test's own threads. A
 * context is prepared inside a call, attached on the thread that will use it, and ends with the
 * matching detach, or with a release if it was never attached. The first test lets the provider
 * run sixteen such threads and checks that nothing is left over. The table test then breaks the
 * protocol one way at a time and reads the error the broker recorded, and the last test covers
 * starting and joining threads without any attachment.
 */
#include "TestProviderFixture.h"

#include <cmpimacs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using qel::broker::Broker;
using qel::broker::IndicationRecord;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Upper bound for the waits on other threads, so a thread that hangs fails an assertion instead of
// blocking the run.
constexpr std::chrono::seconds kLimit{20};

using BrokerThreadsTest = TestProviderFixture;

// The call scope ends when this returns, so the context is handed out after the call it was
// prepared in is over. It must then be attached and detached, or released.
CMPIContext* Prepare(Broker& broker)
{
    Broker::CallScope call(broker);
    return CBPrepareAttachThread(broker.Handle(), call.Context());
}

// Passed to the new thread by pointer, so it has to stay in scope until that thread has been
// joined.
struct Attachment
{
    const CMPIBroker* mb;
    CMPIContext* context;
};

// Leaves out the detach on purpose: the thread has to end while still attached.
void* AttachAndReturn(void* argument)
{
    const auto* attachment = static_cast<Attachment*>(argument);
    CBAttachThread(attachment->mb, attachment->context);
    return nullptr;
}

// Handing the argument back lets a caller compare the joined result with the pointer it passed in.
void* Echo(void* argument)
{
    return argument;
}

// The caller fills started with a non-null pointer first, so a null afterwards shows that the
// nested newThread ran and was refused.
struct NestedStart
{
    const CMPIBroker* mb;
    void* started;
};

// A thread of newThread that asks for another before it has attached.
void* StartAnother(void* argument)
{
    auto* nested = static_cast<NestedStart*>(argument);
    nested->started = nested->mb->xft->newThread(Echo, nullptr, 1);
    return nullptr;
}

// Turns a service that answers with a pointer into a return code, so that it fits the same table
// as the services that return a status.
CMPIrc Refused(const void* result)
{
    return result == nullptr ? CMPI_RC_ERR_FAILED : CMPI_RC_OK;
}

// Prepared in a call, then attached and detached on the calling thread: the detach frees it.
CMPIContext* AttachedAndDetached(Broker& broker)
{
    CMPIContext* prepared = Prepare(broker);
    CBAttachThread(broker.Handle(), prepared);
    CBDetachThread(broker.Handle(), prepared);
    return prepared;
}

}  // namespace

TEST_F(BrokerThreadsTest, ProviderThreadsDeliverConcurrentlyAndLeaveNothingBehind)
{
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    // Taken after the activation, so that whatever the active filter keeps alive is part of the
    // baseline and not counted as left behind.
    const std::size_t liveBefore = m_Broker.LiveObjects();

    constexpr int kThreads = 16;
    // Fire returns how many threads were started, which may be fewer than asked for when newThread
    // fails.
    ASSERT_EQ(Fire(kThreads), kThreads);
    ASSERT_TRUE(m_Broker.WaitForIndications(kThreads, kLimit));
    // The last delivery can arrive before its thread has detached, so the object counts below are
    // only settled once the threads have ended too.
    ASSERT_TRUE(m_Broker.WaitForThreads(kLimit));

    // A set drops repeats: sixteen names from sixteen indications mean that no two threads
    // delivered the same alert.
    std::set<std::string> names;
    for (const IndicationRecord& indication : m_Broker.Indications()) {
        EXPECT_EQ(indication.nameSpace, "root/test");
        EXPECT_TRUE(indication.fromAttachedThread);
        EXPECT_EQ(indication.instance.ClassName(), "Test_Alert");
        ASSERT_NE(indication.instance.Property("IndicationTime"), nullptr);
        EXPECT_EQ(indication.instance.Property("IndicationTime")->Type(), CMPI_dateTime);
        names.insert(indication.instance.Property("Name")->Text());
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(names.count("alert-15"), 1u);
    EXPECT_EQ(m_Broker.ThreadsStarted(), static_cast<std::size_t>(kThreads));
    // Each thread's objects died at its detach, its prepared context at its release.
    EXPECT_EQ(m_Broker.LiveObjects(), liveBefore);
    // The one that remains was prepared by the activation, not by a delivering thread.
    EXPECT_EQ(m_Broker.PreparedContexts(), 1u);
    // The balance check reports through the error list, so it has to run before the list is read.
    m_Broker.CheckBalance();
    EXPECT_THAT(m_Broker.Errors(), IsEmpty());
}

TEST(BrokerThreadProtocol, MistakesAreRecordedAsErrors)
{
    // One misuse of the protocol: make commits it and returns the code of the faulty step, and
    // error is a part of the message the broker must record for it.
    struct Mistake
    {
        const char* what;
        std::function<CMPIrc(Broker&)> make;
        CMPIrc rc;
        const char* error;
    };
    const Mistake mistakes[] = {
        {"attach with the call's own context",
         [](Broker& b) {
             // This context belongs to a running call and never went through prepareAttachThread,
             // which is what makes the attach fail.
             Broker::CallScope call(b);
             return CBAttachThread(b.Handle(), call.Context()).rc;
         },
         CMPI_RC_ERR_FAILED, "was not prepared by prepareAttachThread"},
        {"attach with a released context",
         [](Broker& b) {
             CMPIContext* prepared = Prepare(b);
             CMRelease(prepared);
             return CBAttachThread(b.Handle(), prepared).rc;
         },
         CMPI_RC_ERR_FAILED, "or was released"},
        {"detach without attach",
         [](Broker& b) { return CBDetachThread(b.Handle(), Prepare(b)).rc; },
         CMPI_RC_ERR_FAILED, "detachThread: the thread is not attached"},
        {"detach with another context",
         [](Broker& b) {
             CMPIContext* attached = Prepare(b);
             CBAttachThread(b.Handle(), attached);
             // Only the code of the wrong detach is kept. The detach after it uses the right
             // context and ends the attachment, so no second error is recorded.
             const CMPIrc rc = CBDetachThread(b.Handle(), Prepare(b)).rc;
             CBDetachThread(b.Handle(), attached);
             return rc;
         },
         CMPI_RC_ERR_FAILED, "is not the one attached"},
        {"attach twice",
         [](Broker& b) {
             CMPIContext* prepared = Prepare(b);
             CBAttachThread(b.Handle(), prepared);
             // The first attach succeeds and the second is the mistake; a single detach is enough
             // to end the attachment.
             const CMPIrc rc = CBAttachThread(b.Handle(), prepared).rc;
             CBDetachThread(b.Handle(), prepared);
             return rc;
         },
         CMPI_RC_ERR_FAILED, "already attached"},
        {"a thread that ends attached",
         [](Broker& b) {
             Broker::CallScope call(b);
             Attachment attachment{b.Handle(), Prepare(b)};
             // The last argument 0 makes the thread joinable. The join keeps attachment alive long
             // enough, and its 0 for success becomes CMPI_RC_OK, so this mistake shows in the
             // error list alone.
             void* thread = b.Handle()->xft->newThread(AttachAndReturn, &attachment, 0);
             return static_cast<CMPIrc>(b.Handle()->xft->joinThread(thread, nullptr));
         },
         CMPI_RC_OK, "a thread ended while attached"},
        {"still attached at the balance check",
         [](Broker& b) {
             CMPIContext* prepared = Prepare(b);
             const CMPIrc rc = CBAttachThread(b.Handle(), prepared).rc;
             // The check must come before the detach, since it is the open attachment that it
             // reports.
             b.CheckBalance();
             CBDetachThread(b.Handle(), prepared);
             return rc;
         },
         CMPI_RC_OK, "still attached at the balance check"},
        {"a call that returns with its thread attached",
         [](Broker& b) {
             Broker::CallScope call(b);
             // The attach itself succeeds. The error is recorded when the scope closes, after the
             // return value has been computed.
             return CBAttachThread(b.Handle(), CBPrepareAttachThread(b.Handle(), call.Context())).rc;
         },
         CMPI_RC_OK, "call returned with the thread still attached"},
        {"an object made outside any call or attachment",
         [](Broker& b) {
             CMPIStatus rc;
             // No call scope is open here. The broker still answers CMPI_RC_OK, so the recorded
             // error is the only sign of the mistake.
             CMNewObjectPath(b.Handle(), "root/test", "Test_Item", &rc);
             return rc.rc;
         },
         CMPI_RC_OK, "newObjectPath: called on a thread that is neither in a call nor attached"},
        {"an indication from an unattached thread",
         [](Broker& b) {
             Broker::CallScope call(b);
             CMPIInstance* indication = call.NewInstance({});
             CMPIrc rc = CMPI_RC_OK;
             // The call is open on the test's thread, not on this one: using the call's context
             // does not make another thread part of the call. The join comes before rc is read.
             std::thread thread([&] { rc = CBDeliverIndication(b.Handle(), call.Context(), "root/test", indication).rc; });
             thread.join();
             return rc;
         },
         CMPI_RC_ERR_FAILED, "deliverIndication: called on a thread that is neither in a call nor attached"},
        // The thread services find the broker through the calling thread; a service library's
        // polling thread is not one the object manager knows.
        {"newThread from a thread the broker does not know",
         [](Broker& b) {
             // Starts out non-null, so that only a refused newThread can leave a null behind.
             void* started = &b;
             std::thread unknown([&] { started = b.Handle()->xft->newThread(Echo, nullptr, 1); });
             unknown.join();
             return Refused(started);
         },
         CMPI_RC_ERR_FAILED, "newThread: called on a thread that is neither in a call nor attached"},
        {"newThread from a thread of newThread that has not attached",
         [](Broker& b) {
             Broker::CallScope call(b);
             NestedStart nested{b.Handle(), &b};
             void* thread = b.Handle()->xft->newThread(StartAnother, &nested, 0);
             // Joining first makes nested.started safe to read, because the thread that writes it
             // has ended.
             b.Handle()->xft->joinThread(thread, nullptr);
             return Refused(nested.started);
         },
         CMPI_RC_ERR_FAILED, "a thread of newThread must attach first"},
        {"release after the detach that freed the context",
         [](Broker& b) { return CMRelease(AttachedAndDetached(b)).rc; },
         CMPI_RC_ERR_INVALID_HANDLE, "was already freed by the detachThread"},
        {"prepare from a context that its detach freed",
         [](Broker& b) { return Refused(CBPrepareAttachThread(b.Handle(), AttachedAndDetached(b))); },
         CMPI_RC_ERR_FAILED, "prepareAttachThread: context"},
        {"release of an attached context",
         [](Broker& b) {
             CMPIContext* prepared = Prepare(b);
             CBAttachThread(b.Handle(), prepared);
             // The refused release leaves the context attached, so the detach below is still
             // needed and succeeds.
             const CMPIrc rc = CMRelease(prepared).rc;
             CBDetachThread(b.Handle(), prepared);
             return rc;
         },
         CMPI_RC_ERR_FAILED, "is attached to a thread; the detachThread that ends the attachment frees it"},
        {"one context attached by two threads at once",
         [](Broker& b) {
             CMPIContext* prepared = Prepare(b);
             CBAttachThread(b.Handle(), prepared);
             CMPIrc rc = CMPI_RC_OK;
             // The test's thread stays attached until the second thread has been joined, so the
             // two attachments are sure to overlap.
             std::thread second([&] { rc = CBAttachThread(b.Handle(), prepared).rc; });
             second.join();
             CBDetachThread(b.Handle(), prepared);
             return rc;
         },
         CMPI_RC_ERR_FAILED, "is attached to another thread already"},
        {"a cloned context",
         [](Broker& b) {
             Broker::CallScope call(b);
             CMPIStatus rc;
             // A clone that came back non-null would be reported as CMPI_RC_OK and fail the
             // comparison with the expected code.
             return CMClone(call.Context(), &rc) == nullptr ? rc.rc : CMPI_RC_OK;
         },
         CMPI_RC_ERR_NOT_SUPPORTED, "Context.clone: contexts cannot be cloned"},
    };
    // A fresh broker for each row keeps errors from carrying over. ElementsAre with one matcher
    // demands exactly one error, so the tidying steps inside a row must not record any of their
    // own.
    for (const Mistake& mistake : mistakes) {
        Broker broker;
        EXPECT_EQ(mistake.make(broker), mistake.rc) << mistake.what;
        EXPECT_THAT(broker.Errors(), ElementsAre(HasSubstr(mistake.error))) << mistake.what;
        EXPECT_TRUE(broker.Indications().empty()) << mistake.what;
    }
}

TEST(BrokerThreadServices, JoinableThreadsAreJoinedOnceWithTheirResult)
{
    Broker broker;
    Broker::CallScope call(broker);
    const CMPIBrokerExtFT* xft = broker.Handle()->xft;
    int token = 0;
    void* joinable = xft->newThread(Echo, &token, 0);
    ASSERT_NE(joinable, nullptr);
    void* result = nullptr;
    EXPECT_EQ(xft->joinThread(joinable, &result), 0);
    EXPECT_EQ(result, &token);
    // The first join used the handle up. Joining it again gives EINVAL and records the first of
    // the two errors expected below.
    EXPECT_EQ(xft->joinThread(joinable, &result), EINVAL);

    // The last argument 1 starts the thread detached, so the join below is refused and only
    // WaitForThreads can tell when it has ended.
    void* detached = xft->newThread(Echo, &token, 1);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(xft->joinThread(detached, &result), EINVAL);
    EXPECT_TRUE(broker.WaitForThreads(kLimit));
    EXPECT_EQ(broker.ThreadsStarted(), 2u);
    EXPECT_THAT(broker.Errors(), ElementsAre(HasSubstr("not a joinable thread"), HasSubstr("not a joinable thread")));
}
