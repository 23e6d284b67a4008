/*
 * Turns a FRU address of three numbers into its location path, working from the library alone
 * without a store.
 */
#include "commands.h"

#include "command_definition.h"
#include "fru_kinds.h" /* the library's */
#include "fru_name.h"
#include "exit_status.h"
#include "record_format.h"

int runPath(unsigned kind, unsigned index1, unsigned index2, Output& io) {
    Orvane* lib = Orvane::createOrvane();
    if (!lib) {
        io.err << "orvane: the library could not be created (out of memory)\n";
        return EXIT_FAILED;
    }
    // The casts would wrap larger values, 256 becoming 0, so callers must pass numbers already
    // limited to a byte as the option checks do.
    ContainerInfo_t ci{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
    // The options admit indices up to 255 for any kind; the narrower range of the given kind is
    // tested here and answered as a usage error.
    if (!inChassis(ci)) {
        io.err << "orvane: " << addressName(ci) << " is not a FRU address of this chassis"
               << " (orvane kinds lists the index ranges)\n";
        return EXIT_USAGE;
    }
    std::string path = locationPath(*lib, ci);
    if (io.json)
        printJson(io.out, fruJson(path, ci));
    else
        io.out << path << "\n";
    return EXIT_DONE;
}

namespace {

class PathCommand : public SingleCommand {
public:
    explicit PathCommand(CLI::App& app)
        : SingleCommand(app, "path", "the location path of a FRU address") {
        // The check follows ORVANE_FRU_KINDS but the help text spells out its range, so a change
        // to the number of kinds must be made in both.
        command_->add_option("KIND", kind_, "FRU kind, 0 to 23")->required()->check(numberUpTo(ORVANE_FRU_KINDS - 1));
        command_->add_option("INDEX1", index1_, "first index, 0 to 255")->required()->check(numberUpTo(255));
        command_->add_option("INDEX2", index2_, "second index, 0 to 255")->required()->check(numberUpTo(255));
    }
    int run(const GlobalOptions&, Output& io) override {
        return runPath(unsigned(numberOf(kind_)), unsigned(numberOf(index1_)), unsigned(numberOf(index2_)), io);
    }

private:
    std::string kind_, index1_, index2_;
};

} // namespace

void definePath(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<PathCommand>(app));
}
