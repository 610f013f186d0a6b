// Approved memory facts: making one, reading its value as its slot's type, and its approval time.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include <QByteArray>
#include <QDateTime>

namespace Corvick::MemoryFacts {

// A new fact approved at `now`: a new identifier, the approval order in seconds since 1970.
[[nodiscard]] MemoryFact make(const MemoryScope &scope, RequestType requestType, SlotName slot, QByteArray value,
                              const QDateTime &now);

// The fact's value read with the store's decoder as the slot's value type; throws the decoder's
// Json::JsonError when it does not read.
template <typename T> [[nodiscard]] T read(const QByteArray &value)
{
    T out{};
    SlotValue::read(StoreJson::parse(value), out);
    return out;
}
// Throws the decoder's error when `value` does not read as the type of `slot`.
void check(SlotName slot, const QByteArray &value);

// The value's JSON text as the store writes it; throws Json::JsonError for what JSON cannot hold.
template <typename T> [[nodiscard]] QByteArray encode(const T &value)
{
    return Json::store(SlotValue::write(value));
}

// Seconds since 1970 at approval: the approval order, or the approval date without one.
[[nodiscard]] double approvalTime(const MemoryFact &fact);

} // namespace Corvick::MemoryFacts
