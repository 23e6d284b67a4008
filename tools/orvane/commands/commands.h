/*
 * commands.h - the tool's commands, each run on arguments the command line
 * has already checked. Each returns an ExitStatus (exit_status.h), prints its
 * result on out and reports a failure as one line on err.
 * Single-threaded.
 */
#ifndef ORVANE_TOOL_COMMANDS_H
#define ORVANE_TOOL_COMMANDS_H

#include <ostream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "command_context.h"
#include "record_fields.h"

/* Where a command prints, and the context it runs in. */
struct Output {
    std::ostream& out;
    std::ostream& err;
    CommandContext& context;
};

int runInit(const std::string& store, bool force, Output& io);
/* `init --from FILE FRU...`: the images of the FRUs named rewritten from an
 * export, every section, through the sample chassis (the stand-in's file
 * store only). */
struct RewriteRequest {
    std::string store;
    std::string file;
    std::vector<std::string> frus;
};
int runRewriteImages(const RewriteRequest& request, Output& io);
/* The store's FRUs (with all, every address of the chassis, absent ones
 * too), and the ManR members asked for as columns (default: those the site
 * file names, site_names.h). */
struct LsRequest {
    std::string store;
    bool all = false;
    std::vector<std::string> columns;
};
int runLs(const LsRequest& request, Output& io);
int runShow(const std::string& store, const std::string& fru, Output& io);
int runLayout(const std::string& store, const std::string& fru, Output& io);
int runKinds(Output& io);
/* The store's FRU paths and addresses, one a line, for the completion;
 * reads no EEPROM. */
int runListFruNames(const std::string& store, Output& io);
/* Every FRU named (all when none is) to a new file, or with force over
 * an existing one; an unreadable FRU is exported flagged and fails the
 * command. */
struct ExportRequest {
    std::string store;
    std::vector<std::string> frus;
    std::string file;
    bool force = false;
};
int runExport(const ExportRequest& request, Output& io);

/* The FRUs named (all the file holds when none is) into an existing store:
 * each checked first, only those whose records differ written. force
 * restores a FRU onto another board; dryRun writes nothing. */
struct ImportRequest {
    std::string store;
    std::string file;
    std::vector<std::string> frus;
    bool force = false;
    bool dryRun = false;
};
int runImport(const ImportRequest& request, Output& io);

/* Lays out and migrates the FRUs named (all when none is), a line each. */
int runMaintain(const std::string& store, const std::vector<std::string>& frus, Output& io);
/* A and B are stores or export files; EXIT_DIFFERENT when they differ. */
int runDiff(const std::string& a, const std::string& b, Output& io);
/* `orvane journal`: the migration journals of the store's FRUs (all when
 * none is named); the records of a journal file, or of every journal of a
 * FRU; a journal removed, only with --yes. Never maintain a layout. */
int runJournalList(const std::string& store, const std::vector<std::string>& frus, Output& io);
int runJournalShow(const std::string& store, const std::string& fileOrFru, Output& io);
int runJournalDiscard(const std::string& store, const std::string& file, bool yes, Output& io);
/* The location path of ci, and whether the store holds it; or, when
 * address (a location path) is given, the addresses of that path. */
struct PathRequest {
    std::string store;
    ContainerInfo_t ci{};
    std::string address;
};
int runPath(const PathRequest& request, Output& io);
int runTagDecode(const std::string& hex, Output& io);
int runTagEncode(const std::string& type, unsigned long long dense, unsigned long long length, Output& io);

/* Empty when text names a tag type by value or letter, else why not. */
std::string tagTypeProblem(const std::string& text);

/* A record member the operator gave, with the text of its value. */
struct GivenField {
    const RecordField* field;
    std::string value;
};

/* add appends to a ring record, set writes a whole record: each named by
 * the library's number. */
struct AddRequest {
    std::string store;
    std::string fru;
    orvane::RecordName record = orvane::RECORD_POWER_EVENTS;
    bool replaceLast = false;
    std::vector<GivenField> fields;
};

struct SetRequest {
    std::string store;
    std::string fru;
    orvane::RecordName record = orvane::RECORD_POWER_SUMMARY;
    std::vector<GivenField> fields;
};

/* `orvane serve`: serves the store over HTTP until SIGINT or SIGTERM;
 * read-only (ORVANE_MAINTENANCE=off) unless maintain is set. */
struct ServeRequest {
    std::string store;
    std::string listen = "127.0.0.1:8080";
    bool maintain = false;
    unsigned refreshSeconds = 10; /* a snapshot is taken again once this old */
};

int runServe(const ServeRequest& request, Output& io);

int runAdd(const AddRequest& request, Output& io);
int runSet(const SetRequest& request, Output& io);

/* Empty when value suits the member, else why not. */
std::string fieldValueProblem(const RecordField& field, const std::string& value);

#endif
