#ifndef QEL_POSSYSTEM_H
#define QEL_POSSYSTEM_H

#include <mutex>
#include <string>

// The terminal model, told by the first two characters of the firmware's BIOS version. One object
// per process, shared by every CService in it.
class CPOSSystem
{
public:
    static CPOSSystem* GetInstance();

    void SetBiosVersion(const std::string& version);

    bool IsTessalyEntry() const;
    bool IsTessalyValuePerformance() const;
    bool IsTessalyQ7() const;
    bool IsBrodin() const;
    bool IsMorvathPremium() const;
    bool IsSupportedOrvexSystem() const;

    // Leaves *portBase untouched for an unsupported model.
    bool GetPortBase(unsigned long* portBase) const;

private:
    CPOSSystem() = default;
    CPOSSystem(const CPOSSystem&) = delete;
    CPOSSystem& operator=(const CPOSSystem&) = delete;

    bool VersionStartsWith(const char* prefix) const;

    static CPOSSystem s_instance;

    // Guards m_BiosVersion: two CService objects may start up at once, one writing while the
    // other's cache asks for the model.
    mutable std::mutex m_Mutex;
    std::string m_BiosVersion;
};

#endif
