/*
 * Keeps the broker's running totals of objects made and objects freed.
 */
#include "BrokerObject.h"

namespace qel::broker {

BrokerObject::BrokerObject(BrokerState& state)
    : m_State(state)
{
    m_State.CountMade();
}

BrokerObject::~BrokerObject()
{
    m_State.CountFreed();
}

}  // namespace qel::broker
