/*
 * Hands the arguments after the program name to the control command, returning its exit status.
 */
#include "cli/ControlCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return corvelle::ControlCommand::execute(args, std::cout, std::cerr);
}
