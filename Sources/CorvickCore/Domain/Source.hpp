// The channels conversations arrive on, and their stored words.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace Corvick {

enum class Source { imessage, quo, calendar, mail, slack, basecamp };

[[nodiscard]] QString toWord(Source source);
[[nodiscard]] std::optional<Source> sourceFromWord(QStringView word);
[[nodiscard]] Source requireSource(const QJsonObject &object, QStringView key);

} // namespace Corvick
