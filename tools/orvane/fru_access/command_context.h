/*
 * command_context.h - what one command of the tool works with, made by the
 * command line once the line is parsed and handed down to every part that
 * needs it: the store it names, how it reports, whether it may write, how
 * long a writer waits, and the FRUs whose layout maintenance it watches
 * (maintenance_watch.h), and the failure it ends with. A command has one; nothing of it is kept in the
 * process between commands. Used by one thread at a time (serve's builder
 * takes it over once the server runs).
 */
#ifndef ORVANE_TOOL_COMMAND_CONTEXT_H
#define ORVANE_TOOL_COMMAND_CONTEXT_H

#include <string>
#include <vector>

#include "Orvane.h"
#include "failure.h"

/* What the library's maintenance would do to a FRU. */
enum class Pending { None, LayOut, Migrate };

struct WatchedFru {
    ContainerInfo_t ci;
    Pending before;
};

struct CommandContext {
    std::string store;       /* --store */
    bool json = false;       /* --json */
    bool readOnly = false;   /* --read-only, or a store this user cannot write */
    double waitSeconds = -1; /* --wait: how long a writer waits for a FRU's locks; negative: the library's default */
    bool inspecting = false; /* an inspecting command: the library's maintenance off, nothing refused */
    OrvaneOptions options{}; /* the library's options before the command, put back after it */
    std::vector<WatchedFru> watched;
    /* The command's failure, the first one reported (failure_report.h);
     * the command line renders --json from it. */
    bool failed = false;
    Failure failure;
};

#endif
