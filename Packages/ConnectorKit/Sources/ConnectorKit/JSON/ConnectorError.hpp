// The one error every operation of the recipe library throws, plus the cancellation error that
// ends a cancelled call.
#pragma once

#include "Foundation/Error.hpp"

#include <QString>

#include <exception>

namespace ConnectorKit {

// Foundation's `message()` (through a base reference) and `what()` are the owner-facing
// `description()`; this class's own `message()` is the payload of `invalid`.
class ConnectorError : public Foundation::Error
{
public:
    enum class Kind { Invalid, Http, Timeout };

    static ConnectorError invalid(const QString &message) { return ConnectorError(Kind::Invalid, message, 0); }
    static ConnectorError http(int status) { return ConnectorError(Kind::Http, {}, status); }
    static ConnectorError timeout() { return ConnectorError(Kind::Timeout, {}, 0); }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The payload of `invalid`; empty for the other kinds.
    [[nodiscard]] const QString &message() const { return message_; }
    [[nodiscard]] int status() const { return status_; }
    // The owner-facing text: the message, "HTTP <status>" or "Request timed out".
    [[nodiscard]] QString description() const;

    friend bool operator==(const ConnectorError &a, const ConnectorError &b)
    {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.status_ == b.status_;
    }

private:
    ConnectorError(Kind kind, QString message, int status);
    static QString describe(Kind kind, const QString &message, int status);
    Kind kind_;
    QString message_;
    int status_;
};

// Thrown when the caller cancelled the work (through a CancelToken).
class Cancelled : public Foundation::Error
{
public:
    Cancelled();
};

// The text of any failure as the owner sees it: a ConnectorError's description, otherwise what().
QString errorText(const std::exception &error);

} // namespace ConnectorKit
