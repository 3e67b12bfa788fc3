/*
 * Passes sensor state changes into a queue held by reference, which must outlive the listener.
 */
#include "QueueingListener.h"

namespace qelsp
{
QueueingListener::QueueingListener(StateChangeQueue& queue) : m_Queue(queue)
{
}

void QueueingListener::SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading)
{
    m_Queue.Push({std::chrono::system_clock::now(), handle, state, reading});
}
}
