/*
 * command_failure.h - a command's failure reported and turned into the
 * status it ends with: exit 2 for a malformed command line, 1 for any
 * other failure. Single-threaded.
 */
#ifndef ORVANE_TOOL_COMMAND_FAILURE_H
#define ORVANE_TOOL_COMMAND_FAILURE_H

#include <string>

#include "commands.h"
#include "failure.h"

int commandFailed(Output& io, const Failure& failure);
int usageFailure(Output& io, const std::string& message);

#endif
