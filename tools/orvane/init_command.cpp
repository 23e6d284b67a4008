/*
 * Fills a store with sample FRUs and prints what was made. The store is opened first because the
 * listing and erasing calls take no store of their own and work on the current one.
 */
#include "commands.h"

#include <filesystem>

#include "orvane_cli.h"
#include "qeld_control.h"
#include "result_codes.h"
#include "sample_chassis.h"
#include "store.h"

int runInit(const std::string& store, bool force, Output& io) {
    Orvane* lib = openStore(store, true, io.err);
    if (!lib) return EXIT_FAILED;
    std::vector<unsigned> existing = storeAddresses();
    // A newly created store lists no FRUs and so passes without force.
    if (!existing.empty() && !force) {
        io.err << "orvane: the store at " << store << " already holds " << existing.size()
               << " FRUs; orvane init --force replaces them\n";
        return EXIT_FAILED;
    }
    // The old FRUs go before the sample is built, so a failure below does not bring them back.
    for (unsigned address : existing) qeld::eraseContainer(address);
    SampleChassisSummary summary;
    std::string context;
    int result = createSampleChassis(*lib, summary, context);
    if (result != FRU_SUCCESS) {
        reportFailure(io.err, result, context);
        return EXIT_FAILED;
    }
    io.out << "created a sample chassis of " << summary.frus << " FRUs in "
           << std::filesystem::absolute(store).lexically_normal().string() << "\n"
           << "  " << summary.withHistory << " with history recorded through the library\n"
           << "  " << summary.outdated << " with an outdated \"FD\" the library migrates on first use\n"
           << "  " << summary.empty << " with an empty writable section the library lays out on first use\n"
           << "next: orvane ls --store " << store << "\n";
    return EXIT_DONE;
}
