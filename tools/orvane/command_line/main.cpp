/*
 * Hands the command line and the standard streams to runOrvane.
 */
#include <iostream>

#include "orvane_cli.h"

int main(int argc, char** argv) {
    return runOrvane(argc, argv, std::cout, std::cerr);
}
