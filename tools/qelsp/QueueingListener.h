#ifndef QELSP_QUEUEINGLISTENER_H
#define QELSP_QUEUEINGLISTENER_H

#include "StateChangeQueue.h"

#include <qelservice/Service.h>

namespace qelsp
{
// Runs on the library's polling thread: stamps each change and queues a copy (the state text
// is the library's and valid only during the call). Never blocks the poll for long.
class QueueingListener : public ISensorStateListener
{
public:
    explicit QueueingListener(StateChangeQueue& queue);
    void SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading) override;

private:
    StateChangeQueue& m_Queue;
};
}

#endif
