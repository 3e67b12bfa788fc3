/*
 * Implements the function table behind a CMPIDateTime handle. The entry points pass the handle and
 * their own function name to EnterObject or ReleaseObject, and the readers then use the
 * microsecond count and interval flag of the DateTime they get back. Both fields are const, so a
 * date-time keeps its value for life; clone and getStringFormat build new objects and pass them to
 * the state through Adopt.
 */
#include "DateTime.h"

#include "DateTimeText.h"
#include "String.h"

#include <chrono>

namespace qel::broker {

namespace {

CMPIStatus release(CMPIDateTime* dt)
{
    return ReleaseObject<DateTime>(dt, "DateTime.release");
}

CMPIDateTime* clone(const CMPIDateTime* dt, CMPIStatus* rc)
{
    DateTime* self = EnterObject<DateTime>(dt, "DateTime.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    auto copy = std::make_unique<DateTime>(self->State(), self->Microseconds(), self->IsInterval());
    return self->State().Adopt(std::move(copy), "DateTime.clone");
}

CMPIUint64 getBinaryFormat(const CMPIDateTime* dt, CMPIStatus* rc)
{
    DateTime* self = EnterObject<DateTime>(dt, "DateTime.getBinaryFormat", rc);
    // A date-time of zero microseconds gives 0 as well, so a caller must look at rc to recognise a
    // failure.
    return self == nullptr ? 0 : self->Microseconds();
}

CMPIString* getStringFormat(const CMPIDateTime* dt, CMPIStatus* rc)
{
    DateTime* self = EnterObject<DateTime>(dt, "DateTime.getStringFormat", rc);
    if (self == nullptr) {
        return nullptr;
    }
    std::string text = DateTimeText::Format(self->Microseconds(), self->IsInterval());
    return self->State().Adopt(std::make_unique<String>(self->State(), std::move(text)), "DateTime.getStringFormat");
}

CMPIBoolean isInterval(const CMPIDateTime* dt, CMPIStatus* rc)
{
    DateTime* self = EnterObject<DateTime>(dt, "DateTime.isInterval", rc);
    return self != nullptr && self->IsInterval();
}

}  // namespace

// Entries are matched by position and must keep the member order of CMPIDateTimeFT.
CMPIDateTimeFT DateTime::s_Table = {CMPICurrentVersion, release, clone, getBinaryFormat, getStringFormat, isInterval};

DateTime::DateTime(BrokerState& state, std::uint64_t microseconds, bool interval)
    : EncapsulatedObject(state)
    , m_Microseconds(microseconds)
    , m_bInterval(interval)
{
}

std::uint64_t DateTime::Now()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // The clock counts from the Unix epoch, so one second past it gives 1000000; duration_cast
    // drops anything finer than a microsecond.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

}  // namespace qel::broker
