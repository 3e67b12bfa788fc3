/*
 * Keeps the descriptor numbers that stand for emulated devices in one process-wide set behind a
 * mutex. Remove tests and erases under one lock, so of two racing removals only one gets true.
 */
#include "DescriptorRegistry.h"

namespace qel::emu {

DescriptorRegistry& DescriptorRegistry::Instance()
{
    static DescriptorRegistry* const registry = new DescriptorRegistry();
    return *registry;
}

void DescriptorRegistry::Add(int fd)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Descriptors.insert(fd);
}

bool DescriptorRegistry::Contains(int fd)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Descriptors.count(fd) != 0;
}

bool DescriptorRegistry::Remove(int fd)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Descriptors.erase(fd) != 0;
}

}  // namespace qel::emu
