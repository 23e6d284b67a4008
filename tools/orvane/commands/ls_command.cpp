/*
 * Lists the FRUs of a store, or with --all the whole chassis, with their health and any chosen
 * ManR members as columns. runLs settles the columns first, since they decide whether listFru
 * reads ManR at all. The collected rows then go to the table or to JSON. Health failures are
 * reported after the listing, so one bad FRU does not hide the others, though it does change the
 * exit status.
 */
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "command_failure.h"
#include "command_definition.h"
#include "fru_health.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "site_names.h"
#include "store.h"
#include "text_table.h"

using nlohmann::json;

namespace {

struct Listed {
    ContainerInfo_t ci;
    std::string path;
    FruHealth health;
    // The value counts only while man.result is FRU_SUCCESS; cellOf and listJson test that before
    // they use it.
    RecordRead<man_rec> man; /* read only when a column shows one of its members */
};

/* The ManR members shown as columns, in the order asked. */
using Columns = std::vector<const RecordField*>;

Listed listFru(CommandContext& context, Orvane& lib, ContainerInfo_t ci, bool present, bool readMan) {
    Listed fru{ci, locationPath(lib, ci), FruHealth{false, FRU_SUCCESS}, {}};
    // An absent address gets its path and a health that says not present, and is not probed.
    if (!present) return fru;
    watchFru(context, lib, ci);
    // Comes before hasContainer, so that the answer is not taken from what the library cached
    // earlier.
    forgetCachedView(lib, ci);
    bool answered = false;
    // The result code of hasContainer is what is judged here; answered is there because the call
    // needs somewhere to put its flag.
    fru.health = probedHealth(lib, ci, diagnoseNotFound(lib, ci, lib.hasContainer(ci, answered)));
    // ManR is read from healthy FRUs only. The read is passed as a lambda so that retryIfStale can
    // run it again.
    if (readMan && fru.health.healthy())
        fru.man.result = retryIfStale(lib, ci, [&] { return lib.getManRec(ci, &fru.man.value, sizeof fru.man.value); });
    return fru;
}

/* The store's FRUs; with all, every address of the chassis, absent ones too. */
std::vector<Listed> listStore(CommandContext& context, Orvane& lib, bool all, bool readMan) {
    const std::vector<unsigned> held = storeAddresses();
    std::vector<Listed> listed;
    for (unsigned word : all ? chassisAddresses() : held) {
        // binary_search needs held in ascending order, so this depends on the order
        // storeAddresses() returns. Without all, the loop runs over held itself and the FRUs count
        // as present.
        const bool present = std::binary_search(held.begin(), held.end(), word);
        listed.push_back(listFru(context, lib, containerInfoOf(word), present, readMan));
    }
    return listed;
}

// The site's name for the member if it has one, else the member's own name, in capitals. The
// lambda takes an unsigned char because toupper is undefined for negative values, which a plain
// char can have.
std::string columnHeading(const RecordField& member, const SiteNames& names) {
    std::string heading = siteNameOf(member, names);
    if (heading.empty()) heading = member.member;
    std::transform(heading.begin(), heading.end(), heading.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return heading;
}

std::string cellOf(const Listed& fru, const RecordField& member) {
    if (fru.man.result != FRU_SUCCESS) return "-";
    return fieldText(&fru.man.value, member);
}

void printListText(std::ostream& out, const std::vector<Listed>& listed, const Columns& columns, const SiteNames& names) {
    TextTable table;
    std::vector<std::string> heading{"PATH", "KIND", "INDEX1", "INDEX2", "STATE", "HEALTH"};
    for (const RecordField* member : columns) heading.push_back(columnHeading(*member, names));
    table.addRow(heading);
    for (const Listed& fru : listed) {
        std::vector<std::string> row{fru.path,
                                     std::to_string(fru.ci.kind),
                                     std::to_string(fru.ci.index1),
                                     std::to_string(fru.ci.index2),
                                     fru.health.present ? kPresentWord : kAbsentWord,
                                     fru.health.present ? healthWord(fru.health) : "-"};
        for (const RecordField* member : columns) row.push_back(cellOf(fru, *member));
        table.addRow(row);
    }
    table.print(out);
}

json listJson(const CommandContext& context, const std::string& store, const std::vector<Listed>& listed, const Columns& columns,
              const SiteNames& names) {
    json frus = json::array();
    for (const Listed& fru : listed) {
        json entry = fruJson(fru.path, fru.ci);
        entry.update(healthJson(fru.health));
        if (!columns.empty()) {
            json members = json::object();
            const json all = fru.man.result == FRU_SUCCESS ? recordJson(&fru.man.value, recordFields(orvane::RECORD_MAN)) : json();
            // The record is converted once per FRU and the chosen members are picked from it. If
            // ManR was not read, the members are still present, with null as their value, so the
            // entries keep the same keys.
            for (const RecordField* member : columns) members[member->member] = all.is_null() ? json() : all[member->member];
            entry["members"] = members;
        }
        frus.push_back(entry);
    }
    // Makes the path absolute and tidies it as text, without resolving links: a/../b under /x
    // gives /x/b.
    json listing{{"store", std::filesystem::absolute(store).lexically_normal().string()}, {"frus", frus}};
    if (!names.empty()) {
        json named = json::object();
        for (const SiteName& site : names) named[site.member->member] = site.name;
        listing["siteNames"] = named;
    }
    if (maintenanceOff(context)) listing["maintenance"] = pendingJson(context);
    return listing;
}

/* The columns asked for, else the members the site names; false, with the
 * reason on err, for a column that is no ManR member. */
bool chooseColumns(const std::vector<std::string>& asked, const SiteNames& names, Columns& columns, Output& io) {
    // Without a request the columns follow the order of the site names, and there may be none.
    // Requested columns keep their order and repeats. The pointers refer to the field
    // descriptions, which must outlive the listing.
    if (asked.empty()) {
        for (const SiteName& site : names) columns.push_back(site.member);
        return true;
    }
    for (const std::string& column : asked) {
        const RecordField* member = manMemberNamed(column, names);
        if (!member) {
            std::string members;
            const RecordFields& man = recordFields(orvane::RECORD_MAN);
            // The first field is known by its address and gets no comma before it, which works
            // because man is a reference to the table and not a copy.
            for (const RecordField& field : man) members += (&field == man.begin() ? "" : ", ") + std::string(field.member);
            usageFailure(io, "--columns: '" + column + "' is no member of ManR (" + members +
                                 ") nor a name the site file gives one");
            return false;
        }
        columns.push_back(member);
    }
    return true;
}

} // namespace

int runLs(const LsRequest& request, Output& io) {
    const SiteNames names = readSiteNames(io.err);
    Columns columns;
    // A wrong column ends the command before the store is opened.
    if (!chooseColumns(request.columns, names, columns, io)) return EXIT_USAGE;
    Orvane* lib = openStore(io.context, request.store, false, io.err);
    if (!lib) return EXIT_FAILED;
    std::vector<Listed> listed = listStore(io.context, *lib, request.all, !columns.empty());
    const bool anyPresent =
        std::any_of(listed.begin(), listed.end(), [](const Listed& fru) { return fru.health.present; });
    // Tells an empty store from a folder of something else, which would otherwise look like a
    // store without FRUs.
    if (!anyPresent && !looksLikeStore(request.store)) {
        return commandFailed(io, toolFailure(ToolFailure::Store,
                                             request.store + " holds no EEPROM images but other files: it is not a store",
                                             request.store));
    }
    if (io.context.json) {
        printJson(io.out, listJson(io.context, request.store, listed, columns, names));
    } else if (!anyPresent) {
        io.out << "the store holds no FRUs";
        // The hint is given only where the user could write to the folder.
        if (access(request.store.c_str(), W_OK) == 0)
            io.out << "; orvane init --store " << request.store << " makes a sample chassis";
        io.out << "\n";
    } else {
        printListText(io.out, listed, columns, names);
    }
    int status = EXIT_DONE;
    for (const Listed& fru : listed) {
        // An absent FRU, which --all lists, is no failure.
        if (!fru.health.present) continue;
        noteMaintenanceElsewhere(*lib, fru.ci, fru.path, io.err);
        if (fru.health.healthy()) continue;
        // The loop goes on, so each unhealthy FRU is reported, and a healthy one after it leaves
        // the status as it is.
        status = commandFailed(io, unhealthyFailure(fruLabel(fru.path, fru.ci), fru.health));
    }
    return status;
}

namespace {

class LsCommand : public SingleCommand {
public:
    explicit LsCommand(CLI::App* command) : SingleCommand(command) {
        command_->add_flag("--all", all_, "every address of the chassis, absent FRUs too");
        // The delimiter splits manBlock1,manBlock5 into two columns; whether they exist is decided
        // later in chooseColumns, which can take site names into account.
        command_->add_option("--columns", columns_,
                             "ManR members (or the site file's names of them) shown as columns, comma-separated: "
                             "--columns manBlock1,manBlock5 (default: the members the site file names)")
            ->delimiter(',')
            ->type_name("MEMBERS");
    }
    int run(Output& io) override {
        return runLs(LsRequest{io.context.store, all_, columns_}, io);
    }

private:
    bool all_ = false;
    std::vector<std::string> columns_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineLs(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) LsCommand(command));
}
