#ifndef QEL_BROKER_NOTSUPPORTED_H
#define QEL_BROKER_NOTSUPPORTED_H

#include "Status.h"

#include <cmpift.h>

#include <type_traits>

namespace qel::broker {

// The answer of a service this broker does not offer, for any table slot:
// CMPI_RC_ERR_NOT_SUPPORTED as the returned status or in every status out-parameter, and
// otherwise a null result (null pointer, null data, false, 0; the int-returning extended
// services return the code itself, as 0 would mean success).
// Use: NotSupported<decltype(CMPIBrokerFT::associators)>::Call
template <class Slot>
struct NotSupported;

template <class R, class... A>
struct NotSupported<R (*)(A...)>
{
    static R Call(A... arguments)
    {
        (Mark(arguments), ...);
        if constexpr (std::is_same_v<R, CMPIStatus>) {
            return MakeStatus(CMPI_RC_ERR_NOT_SUPPORTED);
        } else if constexpr (std::is_same_v<R, CMPIData>) {
            return NullData();
        } else if constexpr (std::is_same_v<R, int>) {
            return CMPI_RC_ERR_NOT_SUPPORTED;
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }

private:
    static void Mark(CMPIStatus* status) { SetStatus(status, CMPI_RC_ERR_NOT_SUPPORTED); }
    template <class T>
    static void Mark(const T&)
    {
    }
};

}  // namespace qel::broker

#endif
