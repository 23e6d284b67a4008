#include "failure_report.h"

void reportFailure(CommandContext& context, std::ostream& err, const Failure& failure) {
    /* One write: the lines of commands that share a terminal never interleave. */
    err << failureLine(failure) + "\n" << std::flush;
    if (context.failed) return;
    context.failed = true;
    context.failure = failure;
}
