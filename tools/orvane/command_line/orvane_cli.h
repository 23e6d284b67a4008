/*
 * orvane_cli.h - entry point of the operator tool `orvane`.
 *
 * runOrvane parses one command line (argv[0] is the program name) and runs
 * the command against the store it names: what the command prints goes to
 * out, diagnostics to err. It never throws.
 *
 * Exit status: EXIT_DONE, EXIT_FAILED (a library, store or record failure,
 * reported as one line on err), EXIT_USAGE (bad arguments: usage printed,
 * nothing written), EXIT_DIFFERENT (diff found differences).
 *
 * Not thread-safe: a command points the process's QELD_DOOR at its store, so
 * a process runs one command at a time.
 */
#ifndef ORVANE_CLI_H
#define ORVANE_CLI_H

#include <ostream>

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_DIFFERENT = 3 };

int runOrvane(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
