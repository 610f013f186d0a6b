// The error types of the core: one common base carrying a user-facing sentence.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace Corvick {

// Common base of the core's thrown errors. `message()` is the sentence the screens show unchanged.
class Error : public std::exception
{
public:
    explicit Error(QString message);
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The core's error: one user-facing sentence ("Draft not found.").
class CorvickError : public Error
{
public:
    using Error::Error;
};

} // namespace Corvick
