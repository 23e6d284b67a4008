/*
 * orvane_cli.h - entry point of the operator tool `orvane`.
 *
 * runOrvane parses one command line (argv[0] is the program name) and runs
 * the command against the store it names: what the command prints goes to
 * out, diagnostics to err. It never throws.
 *
 * It returns the exit status (exit_status.h).
 *
 * Not thread-safe: a command points the process's QELD_DOOR at its store, so
 * a process runs one command at a time.
 */
#ifndef ORVANE_CLI_H
#define ORVANE_CLI_H

#include <ostream>

#include "exit_status.h"

int runOrvane(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
