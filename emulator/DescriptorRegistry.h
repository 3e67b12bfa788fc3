#ifndef QEL_EMU_DESCRIPTORREGISTRY_H
#define QEL_EMU_DESCRIPTORREGISTRY_H

#include <mutex>
#include <set>

namespace qel::emu {

// The descriptors that stand for an open emulated device. Asked on every ioctl and close of the
// process, so it stays apart from the driver, which loads a terminal when first used.
class DescriptorRegistry
{
public:
    // Never destroyed: close() may still be called while the process exits.
    static DescriptorRegistry& Instance();

    void Add(int fd);
    bool Contains(int fd);
    // True when the descriptor was an emulated one.
    bool Remove(int fd);

private:
    std::mutex m_Lock;  // guards m_Descriptors
    std::set<int> m_Descriptors;
};

}  // namespace qel::emu

#endif
