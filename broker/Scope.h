#ifndef QEL_BROKER_SCOPE_H
#define QEL_BROKER_SCOPE_H

#include <cmpift.h>

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace qel::broker {

class BrokerObject;

// The objects with one lifetime: an MI call, a thread's attachment, the prepared contexts, the
// strays made where no call or attachment was current, or the retired: contexts that
// detachThread freed, kept so that a later use is reported instead of reading freed memory.
// Not locked: the broker state's lock guards every scope.
class Scope
{
public:
    enum class Kind { Call, Attachment, Prepared, Strays, Retired };

    explicit Scope(Kind kind, const CMPIContext* attachedContext = nullptr);
    ~Scope();  // frees every object still here
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    Kind GetKind() const { return m_Kind; }
    const CMPIContext* AttachedContext() const { return m_pAttachedContext; }

    void Adopt(std::unique_ptr<BrokerObject> object);
    std::unique_ptr<BrokerObject> Remove(const BrokerObject& object);
    // Looked up by handle address, without touching the handle (it may be stale).
    bool Contains(const void* handle) const { return m_Objects.count(handle) != 0; }
    std::size_t Size() const { return m_Objects.size(); }

private:
    Kind m_Kind;
    const CMPIContext* m_pAttachedContext;
    std::unordered_map<const void*, std::unique_ptr<BrokerObject>> m_Objects;
};

}  // namespace qel::broker

#endif
