#ifndef QEL_BROKER_STRING_H
#define QEL_BROKER_STRING_H

#include "BrokerObject.h"

#include <string>

namespace qel::broker {

// CMPIString: character data that lives as long as the string.
class String : public EncapsulatedObject<String, CMPIString>
{
public:
    String(BrokerState& state, std::string text);
    const std::string& Text() const { return m_Text; }

    static CMPIStringFT s_Table;

private:
    const std::string m_Text;
};

}  // namespace qel::broker

#endif
