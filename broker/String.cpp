/*
 * Implements the string handle: it resolves handles, copies text into new strings and lends out
 * the characters.
 */
#include "String.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPIString* st)
{
    return ReleaseObject<String>(st, "String.release");
}

CMPIString* clone(const CMPIString* st, CMPIStatus* rc)
{
    String* self = EnterObject<String>(st, "String.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    return self->State().Adopt(std::make_unique<String>(self->State(), self->Text()), "String.clone");
}

// The pointer refers to the object's own constant text, so it is valid until the string is freed,
// and the caller must not free it.
const char* getCharPtr(const CMPIString* st, CMPIStatus* rc)
{
    String* self = EnterObject<String>(st, "String.getCharPtr", rc);
    return self == nullptr ? nullptr : self->Text().c_str();
}

}  // namespace

CMPIStringFT String::s_Table = {CMPICurrentVersion, release, clone, getCharPtr};

String::String(BrokerState& state, std::string text)
    : EncapsulatedObject(state)
    , m_Text(std::move(text))
{
}

}  // namespace qel::broker
