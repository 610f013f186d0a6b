// The error types of the core.
#include "CorvickCore/Error.hpp"

namespace Corvick {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

} // namespace Corvick
