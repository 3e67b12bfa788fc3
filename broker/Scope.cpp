/*
 * Keeps broker objects alive by owning them in a map keyed by handle address, and tells each
 * object which scope owns it.
 */
#include "Scope.h"

#include "BrokerObject.h"

namespace qel::broker {

Scope::Scope(Kind kind, const CMPIContext* attachedContext)
    : m_Kind(kind)
    , m_pAttachedContext(attachedContext)
{
}

Scope::~Scope() = default;

void Scope::Adopt(std::unique_ptr<BrokerObject> object)
{
    object->SetOwner(this);
    // Read before the move, which leaves object empty.
    const void* handle = object->HandleAddress();
    m_Objects.emplace(handle, std::move(object));
}

std::unique_ptr<BrokerObject> Scope::Remove(const BrokerObject& object)
{
    auto found = m_Objects.find(object.HandleAddress());
    if (found == m_Objects.end()) {
        return nullptr;
    }
    // Taken out first, since erasing the entry would otherwise destroy the object.
    std::unique_ptr<BrokerObject> removed = std::move(found->second);
    m_Objects.erase(found);
    removed->SetOwner(nullptr);
    return removed;
}

}  // namespace qel::broker
