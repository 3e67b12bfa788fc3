/*
 * Turns one CIM operation into a complete HTTP request: an XML body, the matching header fields
 * and a message id. The public operations differ only in the parameters they write; each hands a
 * callback to Build, which writes the common envelope around it and stamps the id. The helpers
 * write namespaces, instance paths and properties into the same XmlWriter, so each must close what
 * it opened. Bad input surfaces as an exception from within the callback, before a request is
 * returned. The id counter is the only state that calls share.
 */
#include "RequestBuilder.h"

#include "XmlWriter.h"

#include <stdexcept>

namespace qelsp::cimxml
{
namespace
{
const char* BooleanText(bool value)
{
    return value ? "TRUE" : "FALSE";
}

// "root/cimv2" gives {"root", "cimv2"}. An empty name, a leading, trailing or double slash each
// yield an empty part and throw, so the result holds at least one part and none is empty.
std::vector<std::string> SplitNamespace(const std::string& nameSpace)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true)
    {
        const std::size_t slash = nameSpace.find('/', begin);
        parts.push_back(nameSpace.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (parts.back().empty())
            throw std::invalid_argument("namespace \"" + nameSpace + "\": empty part");
        if (slash == std::string::npos)
            return parts;
        begin = slash + 1;
    }
}

void WriteLocalNamespacePath(XmlWriter& writer, const std::string& nameSpace)
{
    writer.Open("LOCALNAMESPACEPATH");
    for (const std::string& part : SplitNamespace(nameSpace))
        writer.Open("NAMESPACE", {{"NAME", part}}).Close();
    writer.Close();
}

// A header field value names CIM elements percent-encoded; the slashes of a namespace stay.
std::string HeaderEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text)
    {
        // Through unsigned char, because a plain char may be negative and the shift would then
        // index outside kHex. A space (0x20) becomes "%20", and a character of several UTF-8 bytes
        // gets one escape per byte.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            encoded += c;
        else
            encoded += std::string{'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
    return encoded;
}

// Works on a copy, since NormaliseCimValue takes its text by reference; the caller's value stays
// as it was. The field goes into the exception to tell which key or property was refused.
std::string CheckedValue(const std::string& value, CimType type, const std::string& field)
{
    std::string text = value;
    const std::string problem = NormaliseCimValue(type, text);
    if (!problem.empty())
        throw std::invalid_argument(field + ": " + CimTypeName(type) + " value " + problem);
    return text;
}

// Reference never gets here: WriteInstanceName writes such a key as a nested path, not as a
// KEYVALUE.
const char* ValueTypeName(CimKeyBinding::ValueType valueType)
{
    switch (valueType)
    {
    case CimKeyBinding::ValueType::Boolean: return "boolean";
    case CimKeyBinding::ValueType::Numeric: return "numeric";
    default: return "string";
    }
}

// Declared ahead because the two functions call each other: a key may itself be a reference, whose
// path again has keys.
void WriteReference(XmlWriter& writer, const CimInstancePath& path);

// Writes the class name and keys only. The path's own host and namespace are left to
// WriteReference. A key with a CIM type is checked against it and carries a TYPE attribute; one
// without goes out with its text as given.
void WriteInstanceName(XmlWriter& writer, const CimInstancePath& path)
{
    writer.Open("INSTANCENAME", {{"CLASSNAME", path.className}});
    for (const CimKeyBinding& key : path.keys)
    {
        writer.Open("KEYBINDING", {{"NAME", key.name}});
        if (key.valueType == CimKeyBinding::ValueType::Reference)
        {
            if (!key.reference)
                throw std::invalid_argument("key " + key.name + ": reference without a path");
            WriteReference(writer, *key.reference);
        }
        else if (key.type)
            writer.Leaf("KEYVALUE", {{"VALUETYPE", ValueTypeName(key.valueType)}, {"TYPE", CimTypeName(*key.type)}},
                        CheckedValue(key.value, *key.type, "key " + key.name));
        else
            writer.Leaf("KEYVALUE", {{"VALUETYPE", ValueTypeName(key.valueType)}}, key.value);
        writer.Close();
    }
    writer.Close();
}

// The shortest form that says what the path says: a bare name is in the request's namespace.
void WriteReference(XmlWriter& writer, const CimInstancePath& path)
{
    writer.Open("VALUE.REFERENCE");
    // A host decides first, and then the namespace is needed too: an empty one makes
    // SplitNamespace throw.
    if (!path.host.empty())
    {
        writer.Open("INSTANCEPATH").Open("NAMESPACEPATH").Leaf("HOST", {}, path.host);
        WriteLocalNamespacePath(writer, path.nameSpace);
        writer.Close();
        WriteInstanceName(writer, path);
        writer.Close();
    }
    else if (!path.nameSpace.empty())
    {
        writer.Open("LOCALINSTANCEPATH");
        WriteLocalNamespacePath(writer, path.nameSpace);
        WriteInstanceName(writer, path);
        writer.Close();
    }
    else
        WriteInstanceName(writer, path);
    writer.Close();
}

// A null property is written as its bare element, with name and type but no value inside. That
// keeps it distinct from an empty array, which has a VALUE.ARRAY without children, and from an
// empty string, which has an empty VALUE. A null element within an array keeps its place as
// VALUE.NULL.
void WriteProperty(XmlWriter& writer, const CimProperty& property)
{
    const std::string field = "property " + property.name;
    if (property.type == CimType::Reference)
    {
        writer.Open("PROPERTY.REFERENCE", {{"NAME", property.name}});
        if (!property.isNull)
        {
            if (!property.reference)
                throw std::invalid_argument(field + ": reference without a path");
            WriteReference(writer, *property.reference);
        }
    }
    else if (property.isArray)
    {
        writer.Open("PROPERTY.ARRAY", {{"NAME", property.name}, {"TYPE", CimTypeName(property.type)}});
        if (!property.isNull)
        {
            writer.Open("VALUE.ARRAY");
            for (const auto& element : property.values)
            {
                if (element)
                    writer.Leaf("VALUE", {}, CheckedValue(*element, property.type, field));
                else
                    writer.Open("VALUE.NULL").Close();
            }
            writer.Close();
        }
    }
    else
    {
        writer.Open("PROPERTY", {{"NAME", property.name}, {"TYPE", CimTypeName(property.type)}});
        if (!property.isNull)
            writer.Leaf("VALUE", {}, CheckedValue(property.value, property.type, field));
    }
    writer.Close();
}

void WriteBooleanParameter(XmlWriter& writer, const char* name, bool value)
{
    writer.Open("IPARAMVALUE", {{"NAME", name}}).Leaf("VALUE", {}, BooleanText(value)).Close();
}
}

// Leaves CIM and MESSAGE open. What is written next lands inside MESSAGE and must be balanced
// before WriteMessageEnd, which closes exactly these two.
void RequestBuilder::WriteMessageStart(XmlWriter& writer, const std::string& messageId)
{
    writer.Open("CIM", {{"CIMVERSION", "2.0"}, {"DTDVERSION", "2.0"}})
        .Open("MESSAGE", {{"ID", messageId}, {"PROTOCOLVERSION", "1.0"}});
}

void RequestBuilder::WriteMessageEnd(XmlWriter& writer)
{
    writer.Close().Close();
}

// Runs writeParameters once, inside IMETHODCALL and after the namespace path. The Close calls that
// follow count on it leaving no element open and closing none but its own. Since it runs before
// Build returns, the callers' lambdas can capture their arguments by reference.
template <typename Body>
CimRequest RequestBuilder::Build(const char* method, const std::string& nameSpace, Body writeParameters)
{
    CimRequest request;
    request.method = method;
    // One atomic step, so concurrent calls get different ids. ResponseParser compares this id with
    // the one in the answer. A request that then throws has used up its id, which leaves a
    // harmless gap.
    request.messageId = std::to_string(m_NextId++);

    XmlWriter writer;
    WriteMessageStart(writer, request.messageId);
    writer.Open("SIMPLEREQ").Open("IMETHODCALL", {{"NAME", method}});
    WriteLocalNamespacePath(writer, nameSpace);
    writeParameters(writer);
    writer.Close().Close();
    WriteMessageEnd(writer);
    request.body = writer.Finish();

    request.headers.Add("Content-Type", "application/xml; charset=\"utf-8\"");
    request.headers.Add("CIMProtocolVersion", "1.0");
    request.headers.Add("CIMOperation", "MethodCall");
    request.headers.Add("CIMMethod", method);
    // Names the same namespace as the LOCALNAMESPACEPATH in the body; both come from the one
    // argument.
    request.headers.Add("CIMObject", HeaderEncode(nameSpace));
    return request;
}

CimRequest RequestBuilder::EnumerateInstances(const std::string& nameSpace, const std::string& className,
                                              const std::vector<std::string>& propertyList)
{
    CimRequest request = Build("EnumerateInstances", nameSpace, [&](XmlWriter& writer) {
        writer.Open("IPARAMVALUE", {{"NAME", "ClassName"}}).Open("CLASSNAME", {{"NAME", className}}).Close().Close();
        // LocalOnly defaults to true, which would leave out every inherited property (Name among them).
        WriteBooleanParameter(writer, "LocalOnly", false);
        // Keeps the properties that a subclass adds in its instances; with false the server would
        // return only those the named class has.
        WriteBooleanParameter(writer, "DeepInheritance", true);
        WriteBooleanParameter(writer, "IncludeQualifiers", false);
        WriteBooleanParameter(writer, "IncludeClassOrigin", false);
        // An empty list must leave the parameter out. Sent as an empty array it would ask for
        // instances without any properties, not for all of them.
        if (!propertyList.empty())
        {
            writer.Open("IPARAMVALUE", {{"NAME", "PropertyList"}}).Open("VALUE.ARRAY");
            for (const std::string& property : propertyList)
                writer.Leaf("VALUE", {}, property);
            writer.Close().Close();
        }
    });
    // Kept with the request so that ResponseParser can limit its reading to the same properties.
    request.propertyList = propertyList;
    return request;
}

// The namespace asked is the argument, not path.nameSpace, which is not read here; the same holds
// for DeleteInstance.
CimRequest RequestBuilder::GetInstance(const std::string& nameSpace, const CimInstancePath& path)
{
    return Build("GetInstance", nameSpace, [&](XmlWriter& writer) {
        writer.Open("IPARAMVALUE", {{"NAME", "InstanceName"}});
        WriteInstanceName(writer, path);
        writer.Close();
        WriteBooleanParameter(writer, "LocalOnly", false);
        WriteBooleanParameter(writer, "IncludeQualifiers", false);
        WriteBooleanParameter(writer, "IncludeClassOrigin", false);
    });
}

// Properties go out in the order given, nulls included. A value that does not fit its type throws,
// so no partly written instance is returned.
CimRequest RequestBuilder::CreateInstance(const std::string& nameSpace, const CimInstance& instance)
{
    return Build("CreateInstance", nameSpace, [&](XmlWriter& writer) {
        writer.Open("IPARAMVALUE", {{"NAME", "NewInstance"}}).Open("INSTANCE", {{"CLASSNAME", instance.className}});
        for (const CimProperty& property : instance.properties)
            WriteProperty(writer, property);
        writer.Close().Close();
    });
}

CimRequest RequestBuilder::DeleteInstance(const std::string& nameSpace, const CimInstancePath& path)
{
    return Build("DeleteInstance", nameSpace, [&](XmlWriter& writer) {
        writer.Open("IPARAMVALUE", {{"NAME", "InstanceName"}});
        WriteInstanceName(writer, path);
        writer.Close();
    });
}
}
