#ifndef QEL_BROKER_RESULT_H
#define QEL_BROKER_RESULT_H

#include "BrokerObject.h"
#include "qelbroker/ResultRecord.h"

namespace qel::broker {

// CMPIResult: copies what the provider returns into the record of its call. Used on the
// call's thread only.
class Result : public EncapsulatedObject<Result, CMPIResult>
{
public:
    Result(BrokerState& state, ResultRecord& record);
    ResultRecord& Record() { return m_Record; }

    static CMPIResultFT s_Table;

private:
    ResultRecord& m_Record;
};

}  // namespace qel::broker

#endif
