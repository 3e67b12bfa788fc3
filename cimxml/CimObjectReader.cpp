/*
 * Walks the parsed element tree downwards and builds instances and paths from it, throwing at the
 * first element that does not fit. ReadNamedInstance joins ReadInstanceName and ReadInstance; the
 * latter passes each wanted child to ReadProperty, which goes on to ReadValue, ReadArray or
 * ReadReference by kind. A key may itself refer to an instance, so ReadInstanceName,
 * ReadKeyBinding and ReadReference call each other as deep as the document nests. The reader holds
 * nothing but limits and property list, so it can be used for many instances. Require is a
 * separate step, run on a finished instance.
 */
#include "CimObjectReader.h"

#include "CimName.h"
#include "CimXmlError.h"

#include <algorithm>

namespace qelsp::cimxml
{
namespace
{
bool IsQualifier(const XmlElement& element)
{
    return element.Is("QUALIFIER");
}

// The count is checked first because front() needs a child to be there.
XmlElement OnlyChild(const XmlElement& element)
{
    const std::size_t count = element.Children().size();
    if (count != 1)
        CimXmlError::Throw(element, "one element expected inside, found " + std::to_string(count));
    return element.Children().front();
}

// The element of a property that holds its value (VALUE, VALUE.ARRAY, VALUE.REFERENCE), or
// nullopt for NULL; qualifiers around it are skipped.
std::optional<XmlElement> ValueElement(const XmlElement& property, const char* valueName)
{
    std::optional<XmlElement> value;
    for (const XmlElement child : property.Children())
    {
        if (IsQualifier(child))
            continue;
        // The caller names the one value element that fits the kind of property, so a VALUE.ARRAY
        // inside a plain PROPERTY is refused.
        if (!child.Is(valueName))
            CimXmlError::Throw(child, "unexpected inside " + std::string(property.Name()) + ", " + valueName + " expected");
        if (value)
            CimXmlError::Throw(child, std::string("second ") + valueName + " in one property");
        value = child;
    }
    return value;
}

// A missing VALUETYPE counts as string. The words must match exactly, so "Numeric" is refused.
CimKeyBinding::ValueType ReadValueType(const XmlElement& keyValue)
{
    const std::optional<std::string_view> valueType = keyValue.Attribute("VALUETYPE");
    if (!valueType || *valueType == "string")
        return CimKeyBinding::ValueType::String;
    if (*valueType == "boolean")
        return CimKeyBinding::ValueType::Boolean;
    if (*valueType == "numeric")
        return CimKeyBinding::ValueType::Numeric;
    // The function ends here without a return value, so it relies on Throw not coming back.
    CimXmlError::Throw(keyValue, "unknown VALUETYPE \"" + std::string(*valueType) + "\"");
}
}

bool CimObjectReader::AskedFor(std::string_view name) const
{
    // An empty list asks for all properties, not for none.
    return m_PropertyList.empty() ||
           std::any_of(m_PropertyList.begin(), m_PropertyList.end(), [&](const std::string& asked) {
               return asked.size() == name.size() && CimNamesEqual(asked, name);
           });
}

// "reference" is refused as a TYPE because references have an element of their own,
// PROPERTY.REFERENCE, for which ReadProperty sets the type itself.
CimType CimObjectReader::ReadType(const XmlElement& element)
{
    const std::string_view name = CimXmlError::RequiredAttribute(element, "TYPE");
    const std::optional<CimType> type = CimTypeFromName(name);
    if (!type || *type == CimType::Reference)
        CimXmlError::Throw(element, "unknown TYPE \"" + std::string(name) + "\"");
    return *type;
}

std::string CimObjectReader::ReadValue(const XmlElement& value, CimType type)
{
    if (!value.Children().empty())
        CimXmlError::Throw(value.Children().front(), "unexpected inside " + std::string(value.Name()));
    std::string text(value.Text());
    // An empty answer means the text fits the type; otherwise it is the reason, worded to follow
    // "value" in the message.
    const std::string problem = NormaliseCimValue(type, text);
    if (!problem.empty())
        CimXmlError::Throw(value, std::string(CimTypeName(type)) + " value " + problem);
    return text;
}

CimInstance CimObjectReader::ReadInstance(const XmlElement& instance) const
{
    CimXmlError::ExpectName(instance, "INSTANCE");
    CimInstance result;
    result.className = CimXmlError::RequiredAttribute(instance, "CLASSNAME");
    result.where = instance.Where();
    // Just a starting capacity: 16 is no limit, and the list length is exact when each listed
    // property is found once.
    result.properties.reserve(m_PropertyList.empty() ? 16 : m_PropertyList.size());
    for (const XmlElement child : instance.Children())
    {
        if (IsQualifier(child))
            continue;
        // Read before the filter, so a child without NAME is an error even when nobody asked for
        // it. The kind and content of a child passed over are not looked at.
        const std::string_view name = CimXmlError::RequiredAttribute(child, "NAME");
        if (!AskedFor(name))
            continue;
        // Counts the properties kept, not those passed over. With a limit of 2, the third property
        // asked for throws before its value is read.
        if (result.properties.size() >= m_Limits.maxProperties)
            CimXmlError::Throw(child, "more than " + std::to_string(m_Limits.maxProperties) + " properties in one instance");
        CimProperty property = ReadProperty(child, name);
        // Find ignores letter case, so "Name" and "NAME" clash. Without this check the second
        // would sit in the list unseen, as Find stops at the first.
        if (result.Find(property.name))
            CimXmlError::Throw(child, "property " + property.name + " appears twice");
        result.properties.push_back(std::move(property));
    }
    return result;
}

CimProperty CimObjectReader::ReadProperty(const XmlElement& element, std::string_view name) const
{
    CimProperty property;
    property.name = name;
    const std::string_view kind = element.Name();
    if (kind == "PROPERTY")
    {
        // The type is read before the value and also for a NULL property, so Require can compare
        // types either way.
        property.type = ReadType(element);
        if (const std::optional<XmlElement> value = ValueElement(element, "VALUE"))
        {
            property.value = ReadValue(*value, property.type);
            property.isNull = false;
        }
    }
    else if (kind == "PROPERTY.ARRAY")
    {
        property.type = ReadType(element);
        property.isArray = true;
        if (const std::optional<XmlElement> valueArray = ValueElement(element, "VALUE.ARRAY"))
            ReadArray(*valueArray, property);
    }
    else if (kind == "PROPERTY.REFERENCE")
    {
        property.type = CimType::Reference;
        // isNull is cleared only once a value has been read; a property without a value element
        // leaves it as CimProperty sets it.
        if (const std::optional<XmlElement> reference = ValueElement(element, "VALUE.REFERENCE"))
        {
            property.reference = std::make_shared<const CimInstancePath>(ReadReference(*reference));
            property.isNull = false;
        }
    }
    else
        CimXmlError::Throw(element, "unexpected inside INSTANCE, a property expected");
    return property;
}

void CimObjectReader::ReadArray(const XmlElement& valueArray, CimProperty& property) const
{
    for (const XmlElement element : valueArray.Children())
    {
        // Tested before each element is added, so values holds at most maxArrayElements entries.
        if (property.values.size() >= m_Limits.maxArrayElements)
            CimXmlError::Throw(valueArray, "more than " + std::to_string(m_Limits.maxArrayElements) + " array elements");
        if (element.Is("VALUE"))
            property.values.emplace_back(ReadValue(element, property.type));
        else if (element.Is("VALUE.NULL"))
            property.values.emplace_back(std::nullopt);
        else
            CimXmlError::Throw(element, "unexpected inside VALUE.ARRAY, VALUE or VALUE.NULL expected");
    }
    // Set even when the loop added nothing: an empty VALUE.ARRAY is an array of no elements,
    // whereas a PROPERTY.ARRAY without one is NULL.
    property.isNull = false;
}

CimInstance CimObjectReader::ReadNamedInstance(const XmlElement& namedInstance) const
{
    CimXmlError::ExpectName(namedInstance, "VALUE.NAMEDINSTANCE");
    const XmlChildren parts = namedInstance.Children();
    // Exactly two parts allow the indexing below, and the order is fixed: the name first, then the
    // instance.
    if (parts.size() != 2)
        CimXmlError::Throw(namedInstance, "INSTANCENAME and INSTANCE expected inside");
    CimInstancePath path = ReadInstanceName(parts[0]);
    CimInstance instance = ReadInstance(parts[1]);
    // "CIM_Fan" and "cim_fan" agree here, since class names ignore letter case.
    if (!CimNamesEqual(path.className, instance.className))
        CimXmlError::Throw(parts[1], "class " + instance.className + " differs from its name's class " + path.className);
    // This path has class and keys alone; host and namespace stay empty because INSTANCENAME
    // carries neither.
    instance.path = std::move(path);
    return instance;
}

CimInstancePath CimObjectReader::ReadInstanceName(const XmlElement& instanceName) const
{
    CimXmlError::ExpectName(instanceName, "INSTANCENAME");
    CimInstancePath path;
    path.className = CimXmlError::RequiredAttribute(instanceName, "CLASSNAME");
    // No children is allowed and gives a path without keys.
    for (const XmlElement child : instanceName.Children())
    {
        // The limit for properties serves for keys as well, applied to each path separately.
        if (path.keys.size() >= m_Limits.maxProperties)
            CimXmlError::Throw(child, "more than " + std::to_string(m_Limits.maxProperties) + " keys");
        path.keys.push_back(ReadKeyBinding(child));
    }
    return path;
}

CimKeyBinding CimObjectReader::ReadKeyBinding(const XmlElement& keyBinding) const
{
    // The unnamed single-key forms (KEYVALUE or VALUE.REFERENCE directly in INSTANCENAME) are
    // left out: no object manager we talk to writes them.
    CimXmlError::ExpectName(keyBinding, "KEYBINDING");
    CimKeyBinding key;
    key.name = CimXmlError::RequiredAttribute(keyBinding, "NAME");
    const XmlElement value = OnlyChild(keyBinding);
    if (value.Is("VALUE.REFERENCE"))
    {
        // For a reference, value and type stay empty and callers go by valueType.
        key.valueType = CimKeyBinding::ValueType::Reference;
        key.reference = std::make_shared<const CimInstancePath>(ReadReference(value));
        return key;
    }
    CimXmlError::ExpectName(value, "KEYVALUE");
    key.valueType = ReadValueType(value);
    if (const std::optional<std::string_view> typeName = value.Attribute("TYPE"))
    {
        key.type = CimTypeFromName(*typeName);
        if (!key.type || *key.type == CimType::Reference)
            CimXmlError::Throw(value, "unknown TYPE \"" + std::string(*typeName) + "\"");
    }
    // Without TYPE the text is checked as a String even when VALUETYPE says numeric or boolean, as
    // the exact type is unknown.
    key.value = key.type ? ReadValue(value, *key.type) : ReadValue(value, CimType::String);
    return key;
}

// Accepts three forms: INSTANCENAME gives class and keys, LOCALINSTANCEPATH adds the namespace,
// and INSTANCEPATH adds the host too. Parts that a form lacks stay empty in the result.
CimInstancePath CimObjectReader::ReadReference(const XmlElement& reference) const
{
    CimXmlError::ExpectName(reference, "VALUE.REFERENCE");
    const XmlElement target = OnlyChild(reference);
    if (target.Is("INSTANCENAME"))
        return ReadInstanceName(target);
    if (target.Is("LOCALINSTANCEPATH") || target.Is("INSTANCEPATH"))
    {
        const XmlChildren parts = target.Children();
        if (parts.size() != 2)
            CimXmlError::Throw(target, "a namespace path and INSTANCENAME expected inside");
        std::string host;
        std::string nameSpace;
        if (target.Is("INSTANCEPATH"))
        {
            // INSTANCEPATH wraps host and namespace one level deeper, in NAMESPACEPATH, while
            // LOCALINSTANCEPATH holds its LOCALNAMESPACEPATH directly.
            const XmlElement namespacePath = parts[0];
            CimXmlError::ExpectName(namespacePath, "NAMESPACEPATH");
            const XmlChildren namespaceParts = namespacePath.Children();
            if (namespaceParts.size() != 2)
                CimXmlError::Throw(namespacePath, "HOST and LOCALNAMESPACEPATH expected inside");
            CimXmlError::ExpectName(namespaceParts[0], "HOST");
            host = namespaceParts[0].Text();
            nameSpace = ReadNamespace(namespaceParts[1]);
        }
        else
            nameSpace = ReadNamespace(parts[0]);
        CimInstancePath path = ReadInstanceName(parts[1]);
        // Filled in afterwards because ReadInstanceName knows just class and keys.
        path.host = std::move(host);
        path.nameSpace = std::move(nameSpace);
        return path;
    }
    CimXmlError::Throw(target, "an instance path expected inside VALUE.REFERENCE");
}

// Joins the parts with "/": NAMESPACE elements "root" and "cimv2" give "root/cimv2".
std::string CimObjectReader::ReadNamespace(const XmlElement& localNamespacePath) const
{
    CimXmlError::ExpectName(localNamespacePath, "LOCALNAMESPACEPATH");
    // An empty result would read as the namespace of the request, so a path without parts is an
    // error.
    if (localNamespacePath.Children().empty())
        CimXmlError::Throw(localNamespacePath, "no NAMESPACE inside");
    std::string nameSpace;
    for (const XmlElement part : localNamespacePath.Children())
    {
        CimXmlError::ExpectName(part, "NAMESPACE");
        if (!nameSpace.empty())
            nameSpace += '/';
        const std::string_view name = CimXmlError::RequiredAttribute(part, "NAME");
        // A single part "root/cimv2" would give the same string as the two parts "root" and
        // "cimv2", so it is refused.
        if (name.find('/') != std::string_view::npos)
            CimXmlError::Throw(part, "a namespace part holds no \"/\"");
        nameSpace += name;
    }
    return nameSpace;
}

void CimObjectReader::Require(const CimInstance& instance, const std::vector<PropertyRequirement>& required)
{
    // A lambda, so that the start of the message is built only when something is wrong.
    const auto where = [&] { return instance.className + " at " + instance.where.Describe() + ": property "; };
    for (const PropertyRequirement& requirement : required)
    {
        // A reader given a property list must have been asked for the required names too, or they
        // are reported missing here even if the server sent them.
        const CimProperty* property = instance.Find(requirement.name);
        if (!property)
            throw CimXmlError(where() + requirement.name + " missing");
        // Compared before the NULL check, so a property of the wrong type is reported as such even
        // when it is NULL. An array and a single value of the same type do not match.
        if (property->type != requirement.type || property->isArray != requirement.isArray)
            throw CimXmlError(where() + requirement.name + " is " + CimTypeName(property->type) +
                              (property->isArray ? "[]" : "") + ", expected " + CimTypeName(requirement.type) +
                              (requirement.isArray ? "[]" : ""));
        if (property->isNull)
            throw CimXmlError(where() + requirement.name + " is NULL");
    }
}
}
