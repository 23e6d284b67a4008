/*
 * command_definition.h - a command as the command line sees it. The
 * command table (command_line/command_table.h) makes each command on the
 * parser with its name and help and says what it writes and takes; the
 * command's file adds its options, bound to variables the definition owns,
 * and runs it. The command line adds the options every command takes and
 * decides which definition runs.
 * Single-threaded.
 */
#ifndef ORVANE_TOOL_COMMAND_DEFINITION_H
#define ORVANE_TOOL_COMMAND_DEFINITION_H

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"

/* A command the command table (command_line/command_table.h) made on the
 * parser: its options, bound to variables it owns, and its run. */
class CommandDefinition {
public:
    virtual ~CommandDefinition() = default;
    /* Runs the command the parsed line named: an ExitStatus. */
    virtual int run(Output& io) = 0;
};

/* A command that keeps the subcommand the table made for it. */
class SingleCommand : public CommandDefinition {
public:
    explicit SingleCommand(CLI::App* command) : command_(command) {}

protected:
    CLI::App* const command_;
};

/* Adds a command's options to the subcommand the table made (its name and
 * help given there) and returns its run; null when out of memory. */
using DefineCommand = std::unique_ptr<CommandDefinition> (*)(CLI::App* command);

/* Each command's file: its options on the subcommand the table made. */
std::unique_ptr<CommandDefinition> defineInit(CLI::App* command);
std::unique_ptr<CommandDefinition> defineLs(CLI::App* command);
std::unique_ptr<CommandDefinition> defineShow(CLI::App* command);
std::unique_ptr<CommandDefinition> defineLayout(CLI::App* command);
std::unique_ptr<CommandDefinition> defineAdd(CLI::App* command);
std::unique_ptr<CommandDefinition> defineSet(CLI::App* command);
std::unique_ptr<CommandDefinition> defineExport(CLI::App* command);
std::unique_ptr<CommandDefinition> defineImport(CLI::App* command);
std::unique_ptr<CommandDefinition> defineJournalList(CLI::App* command);
std::unique_ptr<CommandDefinition> defineJournalPrune(CLI::App* command);
std::unique_ptr<CommandDefinition> defineJournalShow(CLI::App* command);
std::unique_ptr<CommandDefinition> defineJournalDiscard(CLI::App* command);
std::unique_ptr<CommandDefinition> defineDiff(CLI::App* command);
std::unique_ptr<CommandDefinition> defineMaintain(CLI::App* command);
std::unique_ptr<CommandDefinition> defineKinds(CLI::App* command);
std::unique_ptr<CommandDefinition> definePath(CLI::App* command);
std::unique_ptr<CommandDefinition> defineTagDecode(CLI::App* command);
std::unique_ptr<CommandDefinition> defineTagEncode(CLI::App* command);
std::unique_ptr<CommandDefinition> defineServe(CLI::App* command);

/* The option forms commands share. */
extern const char* const kFruHelp;
/* Accepts a number from 0 to max (argument_values.h). */
CLI::Validator numberUpTo(unsigned long long max);
/* Accepts a well-formed FRU name (fru_name.h). */
CLI::Validator fruName();
/* The required FRU argument, bound to fru. */
void addFruArgument(CLI::App* command, std::string& fru);
/* The value of a number numberUpTo has accepted. */
unsigned long long numberOf(const std::string& text);

/* A command whose one argument is a FRU (show, layout), run by run. */
class FruCommand : public SingleCommand {
public:
    using Run = int (*)(const std::string& store, const std::string& fru, Output& io);
    FruCommand(CLI::App* command, Run run) : SingleCommand(command), run_(run) {
        addFruArgument(command_, fru_);
    }
    int run(Output& io) override { return run_(io.context.store, fru_, io); }

private:
    Run run_;
    std::string fru_;
};

#endif
