/*
 * command_table.h - the tool's commands, each described once: its name (a
 * subcommand after the command it belongs to: "journal discard"), its line
 * of help, what it writes, what it takes besides options, whether it only
 * inspects, and the function that adds its options. The parser, the
 * dispatch, the --read-only refusal and its help, the completion and the
 * man page (made of --help-all) are all built from this table, so that no
 * list of commands is written anywhere else. Pure data; safe from any
 * thread.
 */
#ifndef ORVANE_TOOL_COMMAND_TABLE_H
#define ORVANE_TOOL_COMMAND_TABLE_H

#include <cstddef>
#include <string>

#include "command_definition.h"

/* What a command takes besides its options, for the completion. */
enum CommandOperands : unsigned {
    kNoOperands = 0,
    kTakesFrus = 1u << 0,  /* FRU names: the store's paths and addresses */
    kTakesFiles = 1u << 1, /* files: export files, journal files, stores */
};

/* What a command writes, which --read-only refuses: what, and the option
 * that alone makes it write (serve --maintain) or that makes it write
 * nothing (import --dry-run). */
struct CommandWrites {
    const char* what = nullptr; /* "the EEPROMs"; null: writes nothing */
    const char* onlyWith = nullptr;
    const char* notWith = nullptr;
};

struct CommandEntry {
    const char* name; /* "journal discard" */
    const char* help;
    CommandWrites writes;
    unsigned operands;
    /* Reads the FRUs and writes none: the library's maintenance off, and
     * one note of what it would do instead. */
    bool inspectOnly;
    /* Null for a group (journal, tag): it runs nothing but its subcommands,
     * the entries that follow it. */
    DefineCommand define;
};

/* In the order of the help; a group before its subcommands. */
extern const CommandEntry kCommandTable[];
extern const size_t kCommandTableSize;

/* "serve --maintain": how the refusal and the help name a writer. */
std::string writerName(const CommandEntry& entry);

/* The completion's own command (command_line/completion_command.cpp). */
std::unique_ptr<CommandDefinition> defineCompletion(CLI::App* command);

#endif
