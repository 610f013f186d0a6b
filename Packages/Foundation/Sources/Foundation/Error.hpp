// The one error shape of the foundation: an exception carrying a sentence a person can read.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace Foundation {

// Common base of every thrown error. `message()` is the sentence the screens show unchanged.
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

// A plain failure with one user-facing sentence ("Draft not found."); the core knows it as
// `CorvickError`.
class Failure : public Error
{
public:
    using Error::Error;
};

} // namespace Foundation
