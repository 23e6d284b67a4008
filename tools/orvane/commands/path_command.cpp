/*
 * Translates in both directions between a FRU address and its location path. PathCommand reads
 * either the address words or --address into a PathRequest, and runPath lets a non-empty address
 * text choose printAddresses over printPath. Both directions then ask the store about each address
 * they print, but the answer only adds a note or an inStore member: an address the store lacks
 * still ends in EXIT_DONE.
 */
#include "commands.h"

#include <sstream>

#include "command_failure.h"
#include "argument_values.h"
#include "command_definition.h"
#include "fru_kinds.h" /* the library's */
#include "fru_name.h"
#include "exit_status.h"
#include "record_format.h"
#include "store.h"

namespace {

/* Whether the store holds a FRU at ci; a store that cannot be opened holds
 * none, and path works without one: its failure is no failure of path. */
bool storeHoldsFru(CommandContext& context, const std::string& store, ContainerInfo_t ci) {
    std::ostringstream ignored;
    // openStore gets the caller's own context, so a copy is kept to put back the two failure
    // members below. Whatever else opening the store changes in the context stays changed.
    const CommandContext before = context;
    // The order matters: storeHolds is asked only once the store has opened.
    const bool held = openStore(context, store, false, ignored) && storeHolds(ci);
    context.failed = before.failed;
    context.failure = before.failure;
    return held;
}

int printPath(Orvane& lib, const PathRequest& request, ContainerInfo_t ci, Output& io) {
    if (!inChassis(ci)) {
        return usageFailure(io, addressName(ci) + " is not a FRU address of this chassis (orvane kinds lists the index ranges)");
    }
    const std::string path = locationPath(lib, ci);
    const bool held = storeHoldsFru(io.context, request.store, ci);
    if (io.context.json) {
        nlohmann::json shown = fruJson(path, ci);
        shown["inStore"] = held;
        printJson(io.out, shown);
    } else {
        io.out << path << "\n";
    }
    // The note goes to err, so that out carries nothing but the path or the JSON.
    if (!held) io.err << "note: the store " << request.store << " holds no FRU at " << addressName(ci) << "\n";
    return EXIT_DONE;
}

// One path can name several addresses. Those outside this chassis are dropped without a word, and
// only when none is left does the command fail.
int printAddresses(const PathRequest& request, Output& io) {
    const std::vector<ContainerInfo_t> named = addressesNamedBy(request.address);
    std::vector<ContainerInfo_t> addresses;
    for (ContainerInfo_t ci : named)
        if (inChassis(ci)) addresses.push_back(ci);
    if (addresses.empty()) {
        return commandFailed(io, toolFailure(ToolFailure::Other,
                                             request.address + " is the path of no FRU address of this chassis",
                                             request.address));
    }
    nlohmann::json listed = nlohmann::json::array();
    for (ContainerInfo_t ci : addresses) {
        const bool held = storeHoldsFru(io.context, request.store, ci);
        listed.push_back(nlohmann::json{{"name", addressName(ci)}, {"inStore", held}});
        // Text goes out line by line while JSON is gathered in listed, because it has to be
        // printed as one object after the loop.
        if (!io.context.json) io.out << addressName(ci) << (held ? "" : "  (not in the store)") << "\n";
    }
    if (io.context.json) printJson(io.out, nlohmann::json{{"path", request.address}, {"addresses", listed}});
    return EXIT_DONE;
}

} // namespace

int runPath(const PathRequest& request, Output& io) {
    Orvane* lib = Orvane::createOrvane();
    if (!lib) {
        return commandFailed(io, toolFailure(ToolFailure::Other, "the library could not be created (out of memory)"));
    }
    // With a path given, request.ci is left at its zero value and must not be read.
    if (!request.address.empty()) return printAddresses(request, io);
    return printPath(*lib, request, request.ci, io);
}

namespace {

/* KIND:INDEX1:INDEX2 as one word, or KIND INDEX1 INDEX2 as three. */
class PathCommand : public SingleCommand {
public:
    explicit PathCommand(CLI::App* command) : SingleCommand(command) {
        // No words at all must pass the parser, or --address could not stand alone. Counts that
        // fit neither form, such as two words, are refused by addressOf.
        command_->add_option("ADDRESS", words_, "KIND:INDEX1:INDEX2, or KIND INDEX1 INDEX2 (kind 0 to 23, indices "
                                                "0 to 255)")
            ->expected(0, 3)
            ->type_name("");
        command_->add_option("--address", address_, "the FRU addresses of a location path")
            ->type_name("PATH")
            ->check(fruName());
    }
    int run(Output& io) override {
        PathRequest request{io.context.store, ContainerInfo_t{}, address_};
        // addressOf has already reported the problem when it returns false, so nothing is added
        // here.
        if (address_.empty() && !addressOf(request.ci, io)) return EXIT_USAGE;
        if (!address_.empty() && !words_.empty()) {
            return usageFailure(io, "path takes an address or --address PATH, not both");
        }
        return runPath(request, io);
    }

private:
    bool addressOf(ContainerInfo_t& ci, Output& io) const {
        if (words_.size() == 1 && parseAddressName(words_.front(), ci)) return true;
        unsigned long long kind = 0, index1 = 0, index2 = 0;
        // The limits are what make the narrowing to uint8_t below lossless. The words 3 1 2 become
        // {3, 1, 2, 0}; an index of 256 is refused instead of wrapping to 0. A single word that
        // parseAddressName refused fails the size test and falls through to the report.
        if (words_.size() == 3 && parseUnsigned(words_[0], ORVANE_FRU_KINDS - 1, kind) &&
            parseUnsigned(words_[1], 255, index1) && parseUnsigned(words_[2], 255, index2)) {
            ci = ContainerInfo_t{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
            return true;
        }
        std::string given;
        // Joins the words with single spaces, so two words 3 and 1 are quoted back as '3 1', and
        // no words as ''.
        for (const std::string& word : words_) given += (given.empty() ? "" : " ") + word;
        usageFailure(io, "path: '" + given + "' is not KIND:INDEX1:INDEX2 (or KIND INDEX1 INDEX2) with KIND 0 to " +
                             std::to_string(ORVANE_FRU_KINDS - 1) + " and indices 0 to 255");
        io.err << "run 'orvane path --help' for the usage\n";
        return false;
    }

    std::vector<std::string> words_;
    std::string address_;
};

} // namespace

std::unique_ptr<CommandDefinition> definePath(CLI::App* command) {
    // When memory runs out, nothrow gives a null pointer instead of an exception, so the caller
    // can receive an empty unique_ptr.
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) PathCommand(command));
}
