/*
 * Keeps the BIOS version string and derives the terminal model, and with it the port base, from
 * the string's first two characters.
 */
#include "POSSystem.h"

namespace
{
// Every supported model has its service processor at the same I/O port base.
constexpr unsigned long PortBase = 0x2B0;
}

CPOSSystem CPOSSystem::s_instance;

CPOSSystem* CPOSSystem::GetInstance()
{
    return &s_instance;
}

void CPOSSystem::SetBiosVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_BiosVersion = version;
}

bool CPOSSystem::VersionStartsWith(const char* prefix) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The size test makes a version shorter than two characters match no model; that includes the
    // empty string held until SetBiosVersion is called.
    return m_BiosVersion.size() >= 2 && m_BiosVersion.compare(0, 2, prefix) == 0;
}

bool CPOSSystem::IsTessalyEntry() const
{
    return VersionStartsWith("84");
}

bool CPOSSystem::IsTessalyValuePerformance() const
{
    return VersionStartsWith("85");
}

bool CPOSSystem::IsTessalyQ7() const
{
    return VersionStartsWith("86");
}

bool CPOSSystem::IsBrodin() const
{
    return VersionStartsWith("8D");
}

bool CPOSSystem::IsMorvathPremium() const
{
    return VersionStartsWith("X9");
}

bool CPOSSystem::IsSupportedOrvexSystem() const
{
    // Each test locks m_Mutex for itself, so this method must not hold it: std::mutex is not
    // recursive.
    return IsBrodin() || IsTessalyEntry() || IsTessalyValuePerformance() || IsMorvathPremium() || IsTessalyQ7();
}

bool CPOSSystem::GetPortBase(unsigned long* portBase) const
{
    if (!IsSupportedOrvexSystem())
        return false;
    *portBase = PortBase;
    return true;
}
