/*
 * Gives providers a select expression handle that carries a query text and its language. The
 * functions resolve the handle first, and the objects they make go to the broker state through
 * Adopt, which returns the handle passed on to the provider.
 */
#include "SelectExp.h"

#include "NotSupported.h"
#include "String.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPISelectExp* se)
{
    return ReleaseObject<SelectExp>(se, "SelectExp.release");
}

CMPISelectExp* clone(const CMPISelectExp* se, CMPIStatus* rc)
{
    SelectExp* self = EnterObject<SelectExp>(se, "SelectExp.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    // The copy holds its own strings, so it does not depend on the original's lifetime.
    auto copy = std::make_unique<SelectExp>(self->State(), self->Query(), self->Language());
    return self->State().Adopt(std::move(copy), "SelectExp.clone");
}

CMPIString* getString(const CMPISelectExp* se, CMPIStatus* rc)
{
    SelectExp* self = EnterObject<SelectExp>(se, "SelectExp.getString", rc);
    if (self == nullptr) {
        return nullptr;
    }
    return self->State().Adopt(std::make_unique<String>(self->State(), self->Query()), "SelectExp.getString");
}

}  // namespace

// Filled by position in the order of CMPISelectExpFT, so an entry must not be left out or moved.
CMPISelectExpFT SelectExp::s_Table = {
    CMPICurrentVersion,
    release,
    clone,
    NotSupported<decltype(CMPISelectExpFT::evaluate)>::Call,
    getString,
    NotSupported<decltype(CMPISelectExpFT::getDOC)>::Call,
    NotSupported<decltype(CMPISelectExpFT::getCOD)>::Call,
    NotSupported<decltype(CMPISelectExpFT::evaluateUsingAccessor)>::Call,
};

SelectExp::SelectExp(BrokerState& state, std::string query, std::string language)
    : EncapsulatedObject(state)
    , m_Query(std::move(query))
    , m_Language(std::move(language))
{
}

}  // namespace qel::broker
