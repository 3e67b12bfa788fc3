#ifndef QEL_BROKER_BROKEROBJECT_H
#define QEL_BROKER_BROKEROBJECT_H

#include "BrokerState.h"
#include "Status.h"

#include <cmpift.h>

namespace qel::broker {

class Scope;

// Every object the broker hands out. Owned by the scope that was current on its thread when it
// was made (see BrokerState::Adopt); counted from construction to destruction.
class BrokerObject
{
public:
    virtual ~BrokerObject();
    BrokerObject(const BrokerObject&) = delete;
    BrokerObject& operator=(const BrokerObject&) = delete;

    BrokerState& State() const { return m_State; }
    // The address of the encapsulated {hdl, ft} the provider holds.
    virtual const void* HandleAddress() const = 0;

    Scope* Owner() const { return m_pOwner; }
    void SetOwner(Scope* owner) { m_pOwner = owner; }

protected:
    explicit BrokerObject(BrokerState& state);

private:
    BrokerState& m_State;
    Scope* m_pOwner = nullptr;  // guarded by the state's lock
};

// An encapsulated CMPI object {hdl, ft}: hdl points back here, ft is Derived::s_Table.
template <class Derived, class Enc>
class EncapsulatedObject : public BrokerObject
{
public:
    Enc* Handle() { return &m_Enc; }
    const void* HandleAddress() const override { return &m_Enc; }

    // The object behind a handle, or null when this broker did not make it.
    static Derived* From(const Enc* handle)
    {
        if (handle == nullptr || handle->ft != &Derived::s_Table || handle->hdl == nullptr) {
            return nullptr;
        }
        return static_cast<Derived*>(static_cast<BrokerObject*>(handle->hdl));
    }

protected:
    explicit EncapsulatedObject(BrokerState& state)
        : BrokerObject(state)
    {
        m_Enc.hdl = static_cast<BrokerObject*>(this);
        m_Enc.ft = &Derived::s_Table;
    }

private:
    Enc m_Enc;
};

// The start of every object table function: the object behind the handle, with the call
// counted. Null, with the status set, for a handle this broker did not make or when an armed
// fault fires.
template <class T, class Enc>
T* EnterObject(const Enc* handle, const char* function, CMPIStatus* rc)
{
    T* self = T::From(handle);
    if (self == nullptr) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    const CMPIrc fault = self->State().Enter(function);
    SetStatus(rc, fault);
    return fault == CMPI_RC_OK ? self : nullptr;
}

// The same for the broker's own tables.
inline BrokerState* EnterBroker(const CMPIBroker* broker, const char* function, CMPIStatus* rc)
{
    BrokerState* state = BrokerState::From(broker);
    if (state == nullptr) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    const CMPIrc fault = state->Enter(function);
    SetStatus(rc, fault);
    return fault == CMPI_RC_OK ? state : nullptr;
}

// The release slot of every type: frees the object at once.
template <class T, class Enc>
CMPIStatus ReleaseObject(Enc* handle, const char* function)
{
    CMPIStatus rc;
    T* self = EnterObject<T>(handle, function, &rc);
    if (self != nullptr) {
        self->State().Release(*self);
    }
    return rc;
}

}  // namespace qel::broker

#endif
