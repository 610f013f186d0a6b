// The program entry: chooses the windowed application or one command mode from the arguments.
#pragma once

namespace Corvick {

// The whole of main. Returns only from the windowed application (or its placeholder); a command
// mode and a usage error end the process themselves.
int runProgram(int argc, char **argv);

// The windowed application; returns when its main loop does.
int runWindowedApplication(int &argc, char **argv);

} // namespace Corvick
