/*
 * Walks the layout of one FRU and prints it as text or JSON once the whole walk has succeeded, so
 * a failed walk leaves no partial layout on the output.
 */
#include "commands.h"

#include "command_failure.h"
#include "command_definition.h"
#include "fru_health.h"
#include "fru_name.h"
#include "layout_print.h"
#include "layout_walk.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "result_codes.h"

int runLayout(const std::string& store, const std::string& fru, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openStoreFru(io.context, store, fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    std::string path = locationPath(*lib, ci);
    LayoutView layout;
    std::string failedCall;
    int result = walkLayout(*lib, ci, layout, failedCall);
    // walkLayout names the library call that failed, and the message is built round it. Damage
    // also gets a next step, for which the FRU's health is probed with this result; other failures
    // do without.
    if (result != FRU_SUCCESS) {
        std::string context = failedCall + " on " + fruLabel(path, ci);
        if (isDamage(result)) context += "; " + nextStep(probedHealth(*lib, ci, result).remedy);
        Failure failure = resultLineFailure(result, context);
        failure.call = failedCall;
        failure.subject = fruLabel(path, ci);
        return commandFailed(io, failure);
    }
    if (io.context.json)
        printJson(io.out, layoutJson(path, ci, layout));
    else
        printLayoutText(io.out, path, ci, layout);
    return EXIT_DONE;
}

std::unique_ptr<CommandDefinition> defineLayout(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) FruCommand(command, runLayout));
}
