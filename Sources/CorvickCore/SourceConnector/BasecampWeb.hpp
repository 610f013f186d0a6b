// Where Basecamp's web pages live: the one https host a Basecamp job's page may be opened on.
#pragma once

#include <QStringView>

namespace Corvick::BasecampWeb {

inline constexpr QStringView host = u"3.basecamp.com";

} // namespace Corvick::BasecampWeb
