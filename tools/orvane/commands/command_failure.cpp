#include "command_failure.h"

#include "exit_status.h"
#include "failure_report.h"

int commandFailed(Output& io, const Failure& failure) {
    reportFailure(io.context, io.err, failure);
    return failure.result == FRU_SUCCESS && failure.kind == ToolFailure::Usage ? EXIT_USAGE : EXIT_FAILED;
}

int usageFailure(Output& io, const std::string& message) {
    return commandFailed(io, toolFailure(ToolFailure::Usage, message));
}
