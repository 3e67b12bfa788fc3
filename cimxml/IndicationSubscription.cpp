/*
 * Builds in memory the instances that set up a subscription to indications; nothing is sent from
 * here. Filter and Destination describe themselves with string properties, while Subscription
 * holds only references to the other two. It therefore comes last, once the paths of both are
 * known.
 */
#include "IndicationSubscription.h"

#include <memory>

namespace qelsp::cimxml
{
namespace
{
CimProperty StringProperty(const char* name, const std::string& value)
{
    CimProperty property;
    property.name = name;
    property.type = CimType::String;
    // A new CimProperty starts as NULL, so this must be cleared or the value would be ignored by
    // readers that test isNull.
    property.isNull = false;
    property.value = value;
    return property;
}

CimProperty ReferenceProperty(const char* name, const CimInstancePath& path)
{
    CimProperty property;
    property.name = name;
    property.type = CimType::Reference;
    property.isNull = false;
    // The property gets its own copy of the path, so the caller's may change or go away
    // afterwards.
    property.reference = std::make_shared<const CimInstancePath>(path);
    return property;
}
}

CimInstance IndicationSubscription::Filter(const std::string& name, const std::string& query,
                                           const std::string& sourceNamespace, const std::string& queryLanguage)
{
    CimInstance filter;
    // Set before the properties, because CreationClassName below is copied from it.
    filter.className = "CIM_IndicationFilter";
    filter.properties = {
        StringProperty("CreationClassName", filter.className),
        StringProperty("Name", name),
        StringProperty("Query", query),
        StringProperty("QueryLanguage", queryLanguage),
        StringProperty("SourceNamespace", sourceNamespace),
    };
    return filter;
}

CimInstance IndicationSubscription::Destination(const std::string& className, const std::string& name,
                                                const std::string& destination)
{
    CimInstance handler;
    // The caller's class name goes into both the instance and its CreationClassName, which keeps
    // the two equal.
    handler.className = className;
    handler.properties = {
        StringProperty("CreationClassName", className),
        StringProperty("Name", name),
        StringProperty("Destination", destination),
    };
    return handler;
}

CimInstance IndicationSubscription::Subscription(const CimInstancePath& filter, const CimInstancePath& destination)
{
    CimInstance subscription;
    subscription.className = "CIM_IndicationSubscription";
    subscription.properties = {
        ReferenceProperty("Filter", filter),
        ReferenceProperty("Handler", destination),
    };
    return subscription;
}
}
