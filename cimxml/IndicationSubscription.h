#ifndef QELSP_CIMXML_INDICATIONSUBSCRIPTION_H
#define QELSP_CIMXML_INDICATIONSUBSCRIPTION_H

#include "CimInstance.h"
#include "CimInstancePath.h"

#include <string>

namespace qelsp::cimxml
{
// The three instances that subscribe a CIM-XML listener to indications, for CreateInstance in
// the object manager's interop namespace: a filter, a destination, and the subscription that
// joins the two by the names CreateInstance returned for them. The object manager fills in the
// system keys.
class IndicationSubscription
{
public:
    // queryLanguage "WQL" is understood by every object manager we meet; "DMTF:CQL" by some.
    static CimInstance Filter(const std::string& name, const std::string& query,
                              const std::string& sourceNamespace, const std::string& queryLanguage = "WQL");
    // className: "CIM_ListenerDestinationCIMXML", or "CIM_IndicationHandlerCIMXML" for object
    // managers of older schemas. destination is the listener's URL.
    static CimInstance Destination(const std::string& className, const std::string& name,
                                   const std::string& destination);
    static CimInstance Subscription(const CimInstancePath& filter, const CimInstancePath& destination);
};
}

#endif
