#include "fru_journals.h"

#include <cstring>
#include <fstream>

#include "failure_report.h"
#include "fru_address.h"
#include "indefinite_article.h"
#include "path_occupant.h"

const char* journalStateName(int state) {
    // Indexed by the state's value, so the order of the names matters.
    static const char* const kNames[] = {"pending", "unreadable", "damaged", "foreign",
                                         "unplaceable", "untrusted", "superseded"};
    return state >= 0 && state < int(sizeof kNames / sizeof kNames[0]) ? kNames[state] : "unknown";
}

bool journalsOf(CommandContext& context, Orvane& lib, ContainerInfo_t ci, std::vector<OrvaneJournalFile>& files, std::ostream& err) {
    int count = 0;
    int rc = lib.listJournals(ci, nullptr, count);
    while (rc == FRU_SUCCESS || rc == FRU_BUFFER_TOO_SMALL) {
        files.resize(size_t(count));
        int room = count;
        rc = lib.listJournals(ci, files.data(), room);
        if (rc == FRU_SUCCESS && room <= count) {
            files.resize(size_t(room));
            return true;
        }
        count = room;
    }
    reportFailure(context, err,
                  toolFailure(ToolFailure::File,
                              "the journals of " + addressName(ci) + " cannot be listed: the library's state folder cannot be read",
                              addressName(ci)));
    return false;
}

namespace {

/* "migration " or "rewrite " (an import's): its first four bytes tell the
 * two kinds apart (docs/migration-journal.md); empty for a file this user
 * cannot read, whose kind is not known. */
std::string journalKindWord(const char* path) {
    char magic[4] = {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(magic, sizeof magic)) return std::string();
    if (std::memcmp(magic, "ORVJ", 4) == 0) return "migration ";
    if (std::memcmp(magic, "ORVR", 4) == 0) return "rewrite ";
    return std::string();
}

} // namespace

void warnOfJournals(CommandContext& context, Orvane& lib, ContainerInfo_t ci, std::ostream& err) {
    int count = 0;
    if (lib.listJournals(ci, nullptr, count) != FRU_BUFFER_TOO_SMALL) return;
    std::vector<OrvaneJournalFile> files;
    if (!journalsOf(context, lib, ci, files, err)) return;
    for (const OrvaneJournalFile& file : files) {
        err << "warning: " << addressName(ci) << " has " << withArticle(journalStateName(file.state)) << " "
            << journalKindWord(file.path) << "journal: " << file.path;
        if (file.state == ORVANE_JOURNAL_UNREADABLE || file.state == ORVANE_JOURNAL_UNTRUSTED)
            err << " (" << occupantOf(file.path) << "; the FRU waits until it is a journal this user may use: "
                << (ownedByAnotherUser(file.path) ? "its owner's next use, or " : "") << "as root, orvane journal discard "
                << file.path << " --yes clears it)\n";
        else
            err << " (orvane journal show " << file.path << ")\n";
    }
}

std::string pendingJournalCause(ContainerInfo_t ci) {
    OrvaneLockFailure why{};
    why.size = sizeof why;
    const bool named = Orvane::getLastLockFailure(why) == FRU_SUCCESS && std::strcmp(why.lock, "journal") == 0;
    const std::string path = named ? why.path : "its journal";
    std::string cause =
        "the journal " + path + " of " + addressName(ci) + " is pending and the library cannot finish it";
    if (named && why.error != 0) cause += std::string(" (") + std::strerror(why.error) + ")";
    return cause + "; nothing was written. orvane journal show " + path +
           " shows what it holds; once it can be read, orvane maintain " + addressName(ci) +
           " finishes it; orvane journal discard " + path + " --yes gives up what it holds";
}
