// The one line a later launch hands to the running instance: its arguments and activation token.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QStringList>

#include <optional>

namespace Corvick {

struct HandOffRequest
{
    QStringList arguments;
    QString activationToken;

    friend bool operator==(const HandOffRequest &, const HandOffRequest &) = default;
};

namespace HandOff {

// At most this many bytes are read from one peer.
constexpr qsizetype maximumBytes = 64 * 1024;

// One line as sent: {"arguments":[strings],"token":string}. Anything else gives none.
[[nodiscard]] std::optional<HandOffRequest> parse(const QByteArray &line);
[[nodiscard]] QByteArray encode(const HandOffRequest &request);

} // namespace HandOff

} // namespace Corvick
Q_DECLARE_METATYPE(Corvick::HandOffRequest)
