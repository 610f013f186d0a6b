// Where a test binary finds its fixtures and the programs it starts. Each binary gets its own
// small generated definition of these, so no other source carries a path of the checkout and the
// compiler cache serves them to a clone in another folder.
#pragma once

#include <QString>

namespace TestPaths {

/// @brief The binary's fixture folder (Tests/<binary>/Fixtures).
QString dataDir();
/// @brief The folder of the built programs (corvick, the crash children).
QString binDir();
/// @brief The build folder (for an install into a scratch prefix).
QString buildDir();

} // namespace TestPaths
