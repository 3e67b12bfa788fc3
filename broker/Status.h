#ifndef QEL_BROKER_STATUS_H
#define QEL_BROKER_STATUS_H

#include <cmpift.h>

namespace qel::broker {

// The broker's statuses never carry a message.
inline CMPIStatus MakeStatus(CMPIrc rc)
{
    return CMPIStatus{rc, nullptr};
}

// Status out-parameters may be null.
inline void SetStatus(CMPIStatus* status, CMPIrc rc)
{
    if (status != nullptr) {
        *status = MakeStatus(rc);
    }
}

inline CMPIData NullData()
{
    CMPIData data{};
    data.type = CMPI_null;
    data.state = CMPI_nullValue;
    return data;
}

}  // namespace qel::broker

#endif
