/*
 * Moves the containers of a store to an export file and back. An export gathers a ChassisSnapshot,
 * narrows it to the named FRUs and writes it out. An import runs in a fixed order: the file is
 * read, the target folder judged, the store opened, identities compared, and only then is each FRU
 * written under its own beginRestore and endRestore pair. Every written container is read back and
 * compared before it counts as imported.
 */
#include "commands.h"

#include <filesystem>

#include "chassis_snapshot.h"
#include "fru_name.h"
#include "orvane_cli.h"
#include "store.h"

namespace {

// Lists at most eight names so the message stays short: eight addresses are printed in full, nine
// give eight names and then ", ...".
std::string someNames(const std::vector<unsigned>& addresses) {
    std::string text;
    for (size_t i = 0; i < addresses.size() && i < 8; ++i)
        text += (i ? ", " : "") + addressName(containerInfoOf(addresses[i]));
    if (addresses.size() > 8) text += ", ...";
    return text;
}

/* The FRUs named, or every FRU when none is. */
bool chooseFrus(const std::string& store, const std::vector<std::string>& names, ChassisSnapshot& snapshot,
                std::ostream& err) {
    if (!snapshotOfStore(store, snapshot, err)) return false;
    if (names.empty()) return true;
    Orvane* lib = Orvane::createOrvane();
    if (!lib) return false;
    // Built apart because the loop still reads from the full snapshot. Keyed by address word, a
    // FRU named twice appears once, and a failed lookup leaves the caller's snapshot whole.
    ChassisSnapshot chosen;
    for (const std::string& name : names) {
        ContainerInfo_t ci{};
        if (!resolveFru(*lib, name, ci, err)) return false;
        chosen[addressWordOf(ci)] = snapshot[addressWordOf(ci)];
    }
    snapshot = chosen;
    return true;
}

/* The stored FRUs the export would replace by another board. */
std::vector<unsigned> identityConflicts(const ChassisSnapshot& imported) {
    std::vector<unsigned> conflicts;
    for (const auto& fru : imported) {
        // A FRU that is not stored yet is no conflict. Two empty identities are equal, while an
        // empty one against a filled one differs.
        qeld::Container stored;
        if (qeld::readContainer(fru.first, stored) && identityOf(stored) != identityOf(fru.second))
            conflicts.push_back(fru.first);
    }
    return conflicts;
}

// Success is judged by what the store returns afterwards, not by the put itself.
bool putBack(unsigned address, const qeld::Container& content) {
    qeld::putContainer(address, content);
    qeld::Container stored;
    return qeld::readContainer(address, stored) && containerJson(stored) == containerJson(content);
}

} // namespace

int runExport(const std::string& store, const std::vector<std::string>& frus, const std::string& file, Output& io) {
    ChassisSnapshot snapshot;
    if (!chooseFrus(store, frus, snapshot, io.err)) return EXIT_FAILED;
    if (!writeExportFile(file, snapshot, io.err)) return EXIT_FAILED;
    io.out << "exported " << snapshot.size() << (snapshot.size() == 1 ? " FRU" : " FRUs") << " of " << store << " to "
           << file << "\n";
    return EXIT_DONE;
}

int runImport(const std::string& store, const std::string& file, bool force, Output& io) {
    ChassisSnapshot imported;
    if (!readExportFile(file, imported, io.err)) return EXIT_FAILED;
    std::error_code ec;
    // A missing path passes this test, as does a store. The error_code overloads keep a failed
    // lookup from throwing.
    if (std::filesystem::exists(store, ec) && std::filesystem::is_directory(store, ec) && !looksLikeStore(store)) {
        io.err << "orvane: " << store << " holds other files than a store's; import into a store or a new folder\n";
        return EXIT_FAILED;
    }
    Orvane* lib = openStore(store, true, io.err);
    if (!lib) return EXIT_FAILED;
    // All FRUs are compared before the first is written, so a refusal leaves every stored image as
    // it was.
    std::vector<unsigned> conflicts = identityConflicts(imported);
    if (!conflicts.empty() && !force) {
        io.err << "orvane: " << conflicts.size() << " FRUs of " << store << " are other boards than the export's ("
               << someNames(conflicts) << "); orvane import --force replaces them\n";
        return EXIT_FAILED;
    }
    size_t replaced = 0;
    for (const auto& fru : imported) {
        qeld::Container stored;
        // Must be asked before putBack, after which every FRU would be found and counted as
        // replaced.
        replaced += qeld::readContainer(fru.first, stored);
        /* Under the FRU's locks, its pending journal superseded: neither a
         * writer nor a later recovery may put older records over the import. */
        const ContainerInfo_t ci = containerInfoOf(fru.first);
        if (lib->beginRestore(ci) != FRU_SUCCESS) {
            io.err << "orvane: " << addressName(ci) << " could not be locked for the import (the library's state folder"
                   << " cannot be used); nothing of it was written\n";
            return EXIT_FAILED;
        }
        const bool written = putBack(fru.first, fru.second);
        // Called before the result is examined, so that a failed write also ends the restore.
        lib->endRestore(ci);
        if (!written) {
            io.err << "orvane: the image of " << addressName(containerInfoOf(fru.first)) << " could not be written to "
                   << store << "\n";
            return EXIT_FAILED;
        }
    }
    io.out << "imported " << imported.size() << (imported.size() == 1 ? " FRU" : " FRUs") << " into " << store << " ("
           << replaced << " replaced, " << imported.size() - replaced << " new)\n";
    return EXIT_DONE;
}
