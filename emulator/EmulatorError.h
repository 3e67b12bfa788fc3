#ifndef QEL_EMU_EMULATORERROR_H
#define QEL_EMU_EMULATORERROR_H

#include <stdexcept>

namespace qel::emu {

// A profile, scenario or control request that cannot be used; the text says what and where.
class EmulatorError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qel::emu

#endif
