/*
 * command_definition.h - a command as the command line sees it. Each
 * command's file defines its command on the parser: its name, help and
 * options, bound to variables the definition owns; once the line is
 * parsed, the definition tells whether the line named it and what it
 * would write, and runs it. The command line (command_line/) adds the
 * options every command takes and decides which definition runs.
 * Single-threaded.
 */
#ifndef ORVANE_TOOL_COMMAND_DEFINITION_H
#define ORVANE_TOOL_COMMAND_DEFINITION_H

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"

/* The options every command takes, before or after its name. */
struct GlobalOptions {
    std::string store;
    bool json = false;
    bool readOnly = false;
    double waitSeconds = -1; /* --wait: how long a writer waits for a FRU's locks; negative: the library's default */
};

/* What a command, as the line asks it, would write: --read-only refuses it
 * with these words. */
struct Writes {
    const char* command = nullptr; /* "serve --maintain"; null: writes nothing */
    const char* what = "the EEPROMs";
};

class CommandDefinition {
public:
    virtual ~CommandDefinition() = default;
    /* Whether the parsed line named this command. */
    virtual bool named() const = 0;
    virtual Writes writes() const { return Writes{}; }
    /* Runs the command the parsed line named: an ExitStatus. */
    virtual int run(const GlobalOptions& global, Output& io) = 0;
};

/* A command that is one subcommand of the tool, named by the line when
 * it was parsed. */
class SingleCommand : public CommandDefinition {
public:
    SingleCommand(CLI::App& app, const char* name, const char* help) : command_(app.add_subcommand(name, help)) {}
    bool named() const override { return command_->parsed(); }

protected:
    CLI::App* const command_;
};

using CommandDefinitions = std::vector<std::unique_ptr<CommandDefinition>>;

/* Each command's file: its command defined on app and appended to
 * commands; defineCommands calls them in the order the help lists them. */
void defineInit(CLI::App& app, CommandDefinitions& commands);
void defineLs(CLI::App& app, CommandDefinitions& commands);
void defineShow(CLI::App& app, CommandDefinitions& commands);
void defineLayout(CLI::App& app, CommandDefinitions& commands);
void defineAdd(CLI::App& app, CommandDefinitions& commands);
void defineSet(CLI::App& app, CommandDefinitions& commands);
void defineExport(CLI::App& app, CommandDefinitions& commands);
void defineImport(CLI::App& app, CommandDefinitions& commands);
void defineJournal(CLI::App& app, CommandDefinitions& commands);
void defineDiff(CLI::App& app, CommandDefinitions& commands);
void defineMaintain(CLI::App& app, CommandDefinitions& commands);
void defineKinds(CLI::App& app, CommandDefinitions& commands);
void definePath(CLI::App& app, CommandDefinitions& commands);
void defineTag(CLI::App& app, CommandDefinitions& commands);
void defineServe(CLI::App& app, CommandDefinitions& commands);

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
    FruCommand(CLI::App& app, const char* name, const char* help, Run run) : SingleCommand(app, name, help), run_(run) {
        addFruArgument(command_, fru_);
    }
    int run(const GlobalOptions& global, Output& io) override { return run_(global.store, fru_, io); }

private:
    Run run_;
    std::string fru_;
};

#endif
