// Program entry of corvick; everything lives in the CorvickApp library.
#include "Corvick/ProgramEntry.hpp"

int main(int argc, char **argv)
{
    return Corvick::runProgram(argc, argv);
}
