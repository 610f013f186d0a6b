// Where a test binary finds its fixtures and the programs it starts. Each binary gets its own
// small generated definition of where its fixtures and the build folder lie relative to the
// binary's folder, so no source carries a path of the checkout and the compiler cache serves all
// of them to a clone in another folder.
#pragma once

#include <QString>

namespace TestPaths {

/// @brief The binary's fixture folder (Tests/<binary>/Fixtures).
QString dataDir();
/// @brief The folder of the built programs (corvick, the crash children): the test binary's own.
QString binDir();
/// @brief The build folder (for an install into a scratch prefix).
QString buildDir();

/// The generated part: the fixture folder and the build folder relative to binDir().
namespace FromBinary {
extern const char dataDir[];
extern const char buildDir[];
} // namespace FromBinary

} // namespace TestPaths
