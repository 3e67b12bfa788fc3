// The count of indication threads on its own: the provider may let its library go only once
// every thread has left the library's code, which is after ended() has returned.
#include "IndicationThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
IndicationThreadCount g_Count;
std::atomic<int> g_Exited{0};

// Destroyed as its thread exits, after the thread's start routine has returned: the last code
// of the thread, made slow so that a waiter that does not join finds it still running.
struct LastWords
{
    bool used = false;
    ~LastWords()
    {
        if (!used)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++g_Exited;
    }
};
thread_local LastWords t_LastWords;

void* EndingThread(void*)
{
    t_LastWords.used = true;
    g_Count.ended();
    return nullptr;
}

bool Start()
{
    g_Count.started();
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &EndingThread, nullptr) == 0)
        return true;
    g_Count.notStarted();
    return false;
}
}

TEST(IndicationThreadCountTest, NoneIsLeftOnlyOnceEveryThreadHasExited)
{
    g_Exited = 0;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Start());
    ASSERT_TRUE(g_Count.waitUntilNone(std::chrono::seconds(10)));
    EXPECT_EQ(g_Exited, 4);
    EXPECT_EQ(g_Count.alive(), 0);
    EXPECT_EQ(g_Count.joinEnded(), 0u); // joined already
}

TEST(IndicationThreadCountTest, EndedThreadsAreJoinedAsNewOnesStart)
{
    g_Exited = 0;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Start());
    while (g_Count.alive() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_Count.joinEnded(), 2u);
    EXPECT_EQ(g_Exited, 2);
    EXPECT_EQ(g_Count.joinEnded(), 0u);
}

TEST(IndicationThreadCountTest, AThreadNeverStartedIsNoLongerCounted)
{
    g_Count.started();
    EXPECT_EQ(g_Count.alive(), 1);
    EXPECT_FALSE(g_Count.waitUntilNone(std::chrono::milliseconds(10)));
    g_Count.notStarted();
    EXPECT_EQ(g_Count.alive(), 0);
    EXPECT_TRUE(g_Count.waitUntilNone(std::chrono::milliseconds(10)));
    EXPECT_EQ(g_Count.joinEnded(), 0u);
}
