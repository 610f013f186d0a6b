// The windowed face of the program.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/App/ProgramEntry.hpp"

namespace Corvick {

int runWindowedApplication(int &, char **)
{
    printLine(QStringLiteral("The Corvick window is not available yet."));
    return 1;
}

} // namespace Corvick
