// The check the record fuzzers share: a reader may refuse with Json::JsonError only, and what it
// accepts must write back to text that reads back the same.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>
#include <QJsonObject>

#include <cstdlib>

namespace FuzzCheck {

template <typename T> void roundTrip(const QJsonObject &object)
{
    T record;
    try {
        record = T::fromJson(object);
    } catch (const Corvick::Json::JsonError &) {
        return;
    }
    const QByteArray written = Corvick::Json::store(record.toJson());
    const QByteArray again = Corvick::Json::store(T::fromJson(Corvick::Json::parseObject(written)).toJson());
    if (written != again)
        std::abort();
}

} // namespace FuzzCheck
