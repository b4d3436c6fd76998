// gravolith-import: converts Gravolith transmit files into mesh files.
#include <iostream>

#include "host/command_line.h"

int main(int argc, char** argv)
{
    return host::run(argc, argv, std::cout, std::cerr);
}
