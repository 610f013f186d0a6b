// The sentence a screen shows for a caught failure: the error's own, unchanged.
#pragma once

#include "CorvickCore/Support/Error.hpp"

#include <QString>

#include <exception>

namespace Corvick::Tables {

[[nodiscard]] inline QString errorSentence(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace Corvick::Tables
