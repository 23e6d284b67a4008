/*
 * writer_options.h - the options of a writer command (add power-event,
 * set temperature ...): each member of its record an option, checked as
 * the line is parsed; and the writer commands under add or set, one a
 * record. CLI11 keeps references into them: neither moves once made.
 * Single-threaded.
 */
#ifndef ORVANE_TOOL_WRITER_OPTIONS_H
#define ORVANE_TOOL_WRITER_OPTIONS_H

#include <deque>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"

/* One record member's option on a writer command. */
struct FieldOption {
    const RecordField* field;
    CLI::Option* option = nullptr;
    std::string value;
};

/* A writer command taking each member of its record as an option. */
class WriterOptions {
public:
    WriterOptions(CLI::App* parent, const char* name, const std::string& help, const RecordFields& fields);
    WriterOptions(const WriterOptions&) = delete;
    WriterOptions& operator=(const WriterOptions&) = delete;

    const CLI::App* command() const { return command_; }

    /* The members the line gave. */
    std::vector<GivenField> given() const;

    /* The option of the record's first member: a ring entry's word. */
    const FieldOption& first() const { return options_.front(); }

private:
    CLI::App* command_ = nullptr;
    std::deque<FieldOption> options_; /* a deque keeps the bound values in place */
};

/* The writer commands under add or set, one a record, with its members
 * as the library's catalogue gives them. */
class RecordWriters {
public:
    struct Writer {
        Writer(orvane::RecordName record, CLI::App* parent, const char* name, const std::string& help)
            : record(record), options(parent, name, help, recordFields(record)) {}
        orvane::RecordName record;
        WriterOptions options;
    };

    void add(orvane::RecordName record, CLI::App* parent, const char* name, const std::string& help) {
        writers_.emplace_back(record, parent, name, help);
    }

    /* The writer the line named; null when none was. */
    const Writer* named() const {
        for (const Writer& writer : writers_)
            if (writer.options.command()->parsed()) return &writer;
        return nullptr;
    }

private:
    std::deque<Writer> writers_; /* in place: CLI11 keeps references into them */
};

/* add or set named without a record: a usage failure. */
int noWriterNamed(Output& io);

#endif
