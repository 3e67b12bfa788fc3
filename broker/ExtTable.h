#ifndef QEL_BROKER_EXTTABLE_H
#define QEL_BROKER_EXTTABLE_H

#include <cmpift.h>

namespace qel::broker {

// The extended services (xft): starting, joining and sleeping threads. File names, thread exit
// and cancellation, once-control, thread keys, mutexes and conditions are not supported.
class ExtTable
{
public:
    static CMPIBrokerExtFT* Get();
};

}  // namespace qel::broker

#endif
