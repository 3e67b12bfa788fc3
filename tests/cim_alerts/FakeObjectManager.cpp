/*
 * Plays an object manager over HTTP on the loopback address and keeps the created instances in a
 * map keyed by class and keys. The server's thread hands each request to Answer, which parses it
 * without the lock, then takes the lock to record the call and let Create, Get, Delete or
 * Enumerate write the response. The test's thread changes and reads the same state under that
 * lock. Stop and Start replace only the server, so instances, refusals and recorded calls outlast
 * a stop, and the port stays bound in between.
 */
#include "FakeObjectManager.h"

#include "CimName.h"
#include "CimObjectReader.h"
#include "CimXmlError.h"
#include "XmlReader.h"
#include "XmlWriter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

using namespace qelsp::cimxml;

namespace
{
// CIM status codes, sent as the CODE attribute of an ERROR element.
const long Failed = 1;
const long InvalidNamespace = 3;
const long InvalidParameter = 4;
const long NotFound = 6;
const long NotSupported = 7;
const long AlreadyExists = 11;
const char* const SystemName = "fake-om";

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Class and keys, whatever host or namespace the path names: how an object manager matches names.
std::string Identity(const CimInstancePath& path)
{
    std::vector<std::string> keys;
    // Names are lower-cased but values are compared as they stand. A reference nests the identity
    // of what it names in braces, so class A with key Name=x gives "a(name=x;)", and a key Filter
    // that refers to it gives "filter={a(name=x;)}".
    for (const CimKeyBinding& key : path.keys)
        keys.push_back(Lower(key.name) + "=" + (key.reference ? "{" + Identity(*key.reference) + "}" : key.value));
    // Sorted so that a client may send the keys in any order and still name the same instance.
    std::sort(keys.begin(), keys.end());
    std::string identity = Lower(path.className) + "(";
    for (const std::string& key : keys)
        identity += key + ";";
    return identity + ")";
}

void WriteNamespace(XmlWriter& writer, const std::string& nameSpace)
{
    writer.Open("LOCALNAMESPACEPATH");
    // One NAMESPACE element for each part between slashes: "root/interop" gives "root" and
    // "interop". With no slash left, min turns npos into the size, the rest is written, and begin
    // moves past the end, which stops the loop. An empty name still gives one empty element.
    for (size_t begin = 0; begin <= nameSpace.size();)
    {
        const size_t slash = std::min(nameSpace.find('/', begin), nameSpace.size());
        writer.Open("NAMESPACE", {{"NAME", nameSpace.substr(begin, slash - begin)}}).Close();
        begin = slash + 1;
    }
    writer.Close();
}

// Calls itself for a reference key, so a subscription's name carries the full names of its filter
// and handler.
void WriteInstanceName(XmlWriter& writer, const CimInstancePath& path)
{
    writer.Open("INSTANCENAME", {{"CLASSNAME", path.className}});
    for (const CimKeyBinding& key : path.keys)
    {
        writer.Open("KEYBINDING", {{"NAME", key.name}});
        if (key.reference)
        {
            writer.Open("VALUE.REFERENCE").Open("INSTANCEPATH").Open("NAMESPACEPATH").Leaf("HOST", {}, key.reference->host);
            WriteNamespace(writer, key.reference->nameSpace);
            // Closes NAMESPACEPATH only: the INSTANCENAME that follows belongs beside it, inside
            // INSTANCEPATH.
            writer.Close();
            WriteInstanceName(writer, *key.reference);
            writer.Close().Close();
        }
        else
            writer.Leaf("KEYVALUE", {{"VALUETYPE", "string"}}, key.value);
        writer.Close();
    }
    writer.Close();
}

void WriteError(XmlWriter& writer, long code, const std::string& text)
{
    writer.Open("ERROR", {{"CODE", std::to_string(code)}, {"DESCRIPTION", text}}).Close();
}

// First child of an element. An empty element throws CimXmlError, which Answer turns into a 400.
XmlElement Child(const XmlElement& element)
{
    if (element.Children().empty())
        CimXmlError::Throw(element, "empty");
    return element.Children().front();
}
}

FakeObjectManager::FakeObjectManager(std::string interopNamespace, int port)
    : m_Interop(std::move(interopNamespace)), m_Port(port)
{
    Start();
}

FakeObjectManager::~FakeObjectManager()
{
    // Stop comes first: it ends the server's thread, which uses this object's members, and it
    // binds the holder socket that ReleasePort then closes.
    Stop();
    ReleasePort();
}

std::string FakeObjectManager::Url() const
{
    return "http://127.0.0.1:" + std::to_string(m_Port);
}

void FakeObjectManager::Stop()
{
    std::unique_ptr<LoopbackServer> server;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Only the pointer is swapped under the lock. A second Stop finds it null and does not
        // bind another holder.
        server.swap(m_Server);
    }
    const bool wasRunning = server != nullptr;
    server.reset(); // joins its thread, which may wait for the lock
    if (wasRunning)
        HoldPort();
}

void FakeObjectManager::Start()
{
    // The server binds with SO_REUSEADDR, which the holder allows as long as it does not listen.
    auto server = std::make_unique<LoopbackServer>([this](const std::string& request) { return Answer(request); }, m_Port);
    // Released only now that the new server is bound, so the port is never free between the two.
    // If the server's constructor throws, the holder keeps the port.
    ReleasePort();
    std::lock_guard<std::mutex> lock(m_Lock);
    // Replaces a requested port of 0 with the one the system picked, so that Url and later
    // restarts use that same port.
    m_Port = server->Port();
    m_Server = std::move(server);
}

void FakeObjectManager::HoldPort()
{
    // Close-on-exec, so that a program started meanwhile does not inherit the socket and keep the
    // port bound.
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_Port));
    // The address option must be set before bind: it lets the bind succeed despite the server's
    // old connections still winding down, and lets Start bind beside this socket later.
    if (holder < 0 || setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        if (holder >= 0)
            close(holder);
        // Reached with m_PortHolder still -1, so a later ReleasePort does not close the descriptor
        // a second time.
        throw std::runtime_error("the stopped object manager's port could not be held");
    }
    m_PortHolder = holder;
}

void FakeObjectManager::ReleasePort()
{
    if (m_PortHolder >= 0)
        close(m_PortHolder);
    // Forgotten after closing, as the system may give the same descriptor number to another file.
    m_PortHolder = -1;
}

void FakeObjectManager::HangUp(bool hangUp)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_HangingUp = hangUp;
}

unsigned long FakeObjectManager::HungUp() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_HungUp;
}

void FakeObjectManager::Forget()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Held.clear();
}

void FakeObjectManager::LoseSubscriptions()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // erase returns the next entry, so the iterator is advanced only when the entry stays. Filters
    // and destinations are kept.
    for (auto held = m_Held.begin(); held != m_Held.end();)
        held = CimNamesEqual(held->second.path.className, "CIM_IndicationSubscription") ? m_Held.erase(held) : ++held;
}

void FakeObjectManager::RefuseCreating(const std::string& className, long cimStatus)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Stored in lower case because Create looks it up that way. A status of 0 stays in the map and
    // counts as no refusal.
    m_Refusals[Lower(className)] = cimStatus;
}

std::vector<FakeObjectManager::Call> FakeObjectManager::Calls() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Calls;
}

std::vector<FakeObjectManager::Call> FakeObjectManager::Calls(const std::string& method) const
{
    std::vector<Call> calls;
    // Works on the copy that Calls() makes under the lock. Taking the lock here as well would
    // deadlock, since the mutex is not recursive.
    for (const Call& call : Calls())
        if (call.method == method)
            calls.push_back(call);
    return calls;
}

std::vector<CimInstance> FakeObjectManager::Held(const std::string& className) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<CimInstance> held;
    for (const auto& [identity, holding] : m_Held)
        if (CimNamesEqual(holding.path.className, className))
            held.push_back(holding.instance);
    return held;
}

// Runs on the server's thread, from raw HTTP request to raw HTTP answer. CIM errors travel inside
// a normal answer; only a request that cannot be parsed gets a 400.
std::string FakeObjectManager::Answer(const std::string& request)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_HangingUp)
        {
            // Counted but not recorded: a request that is hung up on does not show in Calls.
            ++m_HungUp;
            return "";
        }
    }
    const size_t headEnd = request.find("\r\n\r\n");
    XmlReader xml(CimXmlLimits{});
    // The body starts 4 bytes after headEnd, past the blank line that ends the headers.
    if (headEnd == std::string::npos || !xml.Feed(request.data() + headEnd + 4, request.size() - headEnd - 4) ||
        !xml.Finish())
        return LoopbackServer::CimXmlAnswer("", "400 Bad Request");
    Call call;
    std::string id;
    try
    {
        // Steps down from the root CIM to MESSAGE, then through the request element to the method
        // call. The message's ID is kept because the response must repeat it.
        const XmlElement message = Child(xml.Root());
        id = CimXmlError::RequiredAttribute(message, "ID");
        const XmlElement method = Child(Child(message));
        call.method = CimXmlError::RequiredAttribute(method, "NAME");
        const CimObjectReader reader(CimXmlLimits{});
        for (const XmlElement part : method.Children())
        {
            // Puts the parts together again with slashes, the reverse of WriteNamespace, so that
            // the result can be compared with m_Interop.
            if (part.Is("LOCALNAMESPACEPATH"))
                for (const XmlElement name : part.Children())
                    call.nameSpace += (call.nameSpace.empty() ? "" : "/") +
                                      std::string(CimXmlError::RequiredAttribute(name, "NAME"));
            const std::optional<std::string_view> parameter = part.Attribute("NAME");
            if (!part.Is("IPARAMVALUE") || !parameter)
                continue;
            if (*parameter == "NewInstance")
                call.instance = reader.ReadInstance(Child(part));
            else if (*parameter == "InstanceName")
                call.path = reader.ReadInstanceName(Child(part));
            else if (*parameter == "ClassName")
                call.className = CimXmlError::RequiredAttribute(Child(part), "NAME");
        }
    }
    catch (const CimXmlError&)
    {
        return LoopbackServer::CimXmlAnswer("", "400 Bad Request");
    }
    // CreateInstance carries the class in the new instance, and GetInstance and DeleteInstance in
    // the instance name, so className is filled in for these too and tests can look at one field.
    if (call.className.empty())
        call.className = !call.instance.className.empty() ? call.instance.className : call.path.className;

    // Held from recording the call until the answer is written, so a test that sees the state also
    // sees the call that caused it. The four handlers and InUse rely on it and must not lock
    // again.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Calls.push_back(call);
    XmlWriter writer;
    writer.Open("CIM", {{"CIMVERSION", "2.0"}, {"DTDVERSION", "2.0"}})
        .Open("MESSAGE", {{"ID", id}, {"PROTOCOLVERSION", "1.0"}})
        .Open("SIMPLERSP")
        .Open("IMETHODRESPONSE", {{"NAME", call.method}});
    if (!CimNamesEqual(call.nameSpace, m_Interop))
        WriteError(writer, InvalidNamespace, "Invalid namespace " + call.nameSpace);
    else if (call.method == "CreateInstance")
        Create(call, writer);
    else if (call.method == "GetInstance")
        Get(call, writer);
    else if (call.method == "DeleteInstance")
        Delete(call, writer);
    else if (call.method == "EnumerateInstances")
        Enumerate(call, writer);
    else
        WriteError(writer, NotSupported, "not supported here");
    writer.Close().Close().Close().Close();
    return LoopbackServer::CimXmlAnswer(writer.Finish());
}

// Builds the path itself rather than taking one from the client: a subscription is keyed by its
// two references, anything else by class, Name and the system's keys.
void FakeObjectManager::Create(const Call& call, XmlWriter& writer)
{
    const auto refusal = m_Refusals.find(Lower(call.className));
    if (refusal != m_Refusals.end() && refusal->second != 0)
        return WriteError(writer, refusal->second, "refused as the test asked");
    CimInstancePath path;
    path.className = call.className;
    if (CimNamesEqual(call.className, "CIM_IndicationSubscription"))
    {
        for (const char* role : {"Filter", "Handler"})
        {
            const CimProperty* reference = call.instance.Find(role);
            // Looked up by identity, so the host and namespace in the client's reference do not
            // matter. A missing property, one that is no reference, and an unknown target all end
            // in the same error.
            const auto held = reference && reference->reference ? m_Held.find(Identity(*reference->reference)) : m_Held.end();
            if (held == m_Held.end())
                return WriteError(writer, InvalidParameter, std::string("no such ") + role);
            // A copy of the held path, completed with host and namespace, so the returned name is
            // a full one and m_Held's own entry stays unchanged.
            auto referenced = std::make_shared<CimInstancePath>(held->second.path);
            referenced->host = SystemName;
            referenced->nameSpace = m_Interop;
            path.keys.push_back({role, CimKeyBinding::ValueType::Reference, "", std::nullopt, referenced});
        }
    }
    else
    {
        const CimProperty* name = call.instance.Find("Name");
        // An instance without a Name gets an empty one, so a second nameless instance of the same
        // class is answered as already existing.
        path.keys = {{"CreationClassName", CimKeyBinding::ValueType::String, call.className, std::nullopt, nullptr},
                     {"Name", CimKeyBinding::ValueType::String, name ? name->value : "", std::nullopt, nullptr},
                     {"SystemCreationClassName", CimKeyBinding::ValueType::String, "CIM_ComputerSystem", std::nullopt, nullptr},
                     {"SystemName", CimKeyBinding::ValueType::String, SystemName, std::nullopt, nullptr}};
    }
    const std::string identity = Identity(path);
    if (m_Held.count(identity) != 0)
        return WriteError(writer, AlreadyExists, "Instance already exists");
    m_Held[identity] = {path, call.instance};
    writer.Open("IRETURNVALUE");
    WriteInstanceName(writer, path);
    writer.Close();
}

void FakeObjectManager::Get(const Call& call, XmlWriter& writer)
{
    const auto held = m_Held.find(Identity(call.path));
    if (held == m_Held.end())
        return WriteError(writer, NotFound, "No such instance");
    // The instance carries its class but no properties: enough to tell that it exists, not to
    // compare what it holds.
    writer.Open("IRETURNVALUE").Open("INSTANCE", {{"CLASSNAME", held->second.path.className}}).Close().Close();
}

void FakeObjectManager::Delete(const Call& call, XmlWriter& writer)
{
    const std::string identity = Identity(call.path);
    const auto held = m_Held.find(identity);
    if (held == m_Held.end())
        return WriteError(writer, NotFound, "No such instance");
    // Subscriptions have to be deleted before the filter and destination they refer to.
    if (InUse(identity))
        return WriteError(writer, Failed, "a subscription refers to it");
    // Nothing is written on success: an empty IMETHODRESPONSE is the answer.
    m_Held.erase(held);
}

void FakeObjectManager::Enumerate(const Call& call, XmlWriter& writer)
{
    // Opened before the search, so a class without instances gives an empty list and not an error.
    // Only the class itself is matched, not classes derived from it.
    writer.Open("IRETURNVALUE");
    for (const auto& [identity, holding] : m_Held)
    {
        if (!CimNamesEqual(holding.path.className, call.className))
            continue;
        writer.Open("VALUE.NAMEDINSTANCE");
        WriteInstanceName(writer, holding.path);
        writer.Open("INSTANCE", {{"CLASSNAME", holding.path.className}}).Close().Close();
    }
    writer.Close();
}

bool FakeObjectManager::InUse(const std::string& identity) const
{
    // Create gives reference keys to subscriptions only, so the other entries never match. The
    // host and namespace it added to the references play no part in Identity.
    for (const auto& [held, holding] : m_Held)
        for (const CimKeyBinding& key : holding.path.keys)
            if (key.reference && Identity(*key.reference) == identity)
                return true;
    return false;
}
