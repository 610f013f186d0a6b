// The foundation's error type.
#include "Foundation/Error.hpp"

namespace Foundation {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

} // namespace Foundation
