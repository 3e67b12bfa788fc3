/*
 * Pins down how the BIOS version given to the CPOSSystem singleton selects a platform. A table of
 * versions goes through SetBiosVersion one at a time, and the model predicates, the support flag
 * and the port base are compared with the expected row. A second test covers the state with no
 * version set, where the port base lookup has to fail.
 */
#include "POSSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The singleton outlives every test; each test sets the version it needs and leaves it empty.
class PlatformTest : public ::testing::Test
{
protected:
    void TearDown() override { CPOSSystem::GetInstance()->SetBiosVersion(""); }
};

struct VersionCase
{
    const char* version;
    bool entry, valuePerformance, q7, brodin, morvath;
};

TEST_F(PlatformTest, ModelFollowsTheFirstTwoCharactersExactly)
{
    // Case and position matter: "84C1R019" counts as "84", but "8d02", " 84" and the too short "8"
    // match no model.
    const VersionCase cases[] = {
        {"84", true, false, false, false, false},
        {"84C1R019", true, false, false, false, false},
        {"85x", false, true, false, false, false},
        {"86 7.1", false, false, true, false, false},
        {"8D", false, false, false, true, false},
        {"8DAB", false, false, false, true, false},
        {"X9.02", false, false, false, false, true},
        {"8d02", false, false, false, false, false},
        {"x902", false, false, false, false, false},
        {"87", false, false, false, false, false},
        {"8", false, false, false, false, false},
        {"", false, false, false, false, false},
        {" 84", false, false, false, false, false},
    };
    CPOSSystem* system = CPOSSystem::GetInstance();
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(std::string("version \"") + c.version + "\"");
        system->SetBiosVersion(c.version);
        EXPECT_EQ(system->IsTessalyEntry(), c.entry);
        EXPECT_EQ(system->IsTessalyValuePerformance(), c.valuePerformance);
        EXPECT_EQ(system->IsTessalyQ7(), c.q7);
        EXPECT_EQ(system->IsBrodin(), c.brodin);
        EXPECT_EQ(system->IsMorvathPremium(), c.morvath);

        const bool supported = c.entry || c.valuePerformance || c.q7 || c.brodin || c.morvath;
        EXPECT_EQ(system->IsSupportedOrvexSystem(), supported);
        // 0xDEAD marks an untouched output: "84" replaces it with 0x2B0, while "87" returns false
        // and must leave it alone.
        unsigned long portBase = 0xDEAD;
        EXPECT_EQ(system->GetPortBase(&portBase), supported);
        EXPECT_EQ(portBase, supported ? 0x2B0ul : 0xDEADul);
    }
}

TEST_F(PlatformTest, NothingIsSupportedBeforeTheVersionIsKnown)
{
    // Sets no version, so it sees either the singleton's initial state or what TearDown left.
    CPOSSystem* system = CPOSSystem::GetInstance();
    EXPECT_EQ(system, CPOSSystem::GetInstance());
    EXPECT_FALSE(system->IsSupportedOrvexSystem());
    unsigned long portBase = 7;
    EXPECT_FALSE(system->GetPortBase(&portBase));
    EXPECT_EQ(portBase, 7ul);
}
}
