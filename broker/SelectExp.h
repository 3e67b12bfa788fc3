#ifndef QEL_BROKER_SELECTEXP_H
#define QEL_BROKER_SELECTEXP_H

#include "BrokerObject.h"

#include <string>

namespace qel::broker {

// CMPISelectExp: the filter of an indication subscription. It gives back its query text; it is
// never evaluated.
class SelectExp : public EncapsulatedObject<SelectExp, CMPISelectExp>
{
public:
    SelectExp(BrokerState& state, std::string query, std::string language);
    const std::string& Query() const { return m_Query; }
    const std::string& Language() const { return m_Language; }

    static CMPISelectExpFT s_Table;

private:
    const std::string m_Query;
    const std::string m_Language;
};

}  // namespace qel::broker

#endif
