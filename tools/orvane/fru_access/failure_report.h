/*
 * failure_report.h - how every part of the tool reports a failure: its
 * line written to the diagnostics at once, in its place among the notes
 * and warnings around it, and the value kept in the command's context,
 * from which the command line renders the --json error object. The first
 * failure a command reports is the one its JSON names (later ones, such as
 * a second record that cannot be read, are its consequences or its like).
 * Single-threaded, as the context is.
 */
#ifndef ORVANE_TOOL_FAILURE_REPORT_H
#define ORVANE_TOOL_FAILURE_REPORT_H

#include <ostream>

#include "command_context.h"
#include "failure.h"

void reportFailure(CommandContext& context, std::ostream& err, const Failure& failure);

#endif
