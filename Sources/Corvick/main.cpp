// Program entry of corvick; everything lives in the CorvickApp library.
#include "Corvick/App/ProgramEntry.hpp"

int main(int argc, char **argv)
{
    return Corvick::runProgram(argc, argv);
}
