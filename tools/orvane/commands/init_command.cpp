#include "commands.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "command_failure.h"
#include "chassis_snapshot.h"
#include "command_definition.h"
#include "fru_name.h"
#include "import_checks.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "result_codes.h"
#include "sample_backend.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

// Looks at the folder's own entries only, not below them. The error_code forms end the loop on a
// file system error instead of throwing.
size_t imageCount(const fs::path& dir) {
    size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        count += it->path().extension() == ".eeprom";
    return count;
}

/* Empty when the store may be made at target, else why not. */
std::string targetProblem(const std::string& store, const fs::path& target, bool force) {
    std::error_code ec;
    if (!fs::exists(target, ec)) return std::string();
    if (!fs::is_directory(target, ec)) return "the store " + store + " is not a directory";
    // Tested before the images are counted and regardless of force, so --force replaces FRUs but
    // does not clear a folder that holds something else.
    if (!looksLikeStore(target.string()))
        return store + " holds other files than a store's; init makes a store in a new or empty directory";
    size_t images = imageCount(target);
    if (images > 0 && !force)
        return "the store at " + store + " already holds " + std::to_string(images) +
               " FRUs; orvane init --force --store " + store + " replaces them";
    return std::string();
}

/* A new folder beside target, where the store is made before it takes
 * target's place. */
bool makeStaging(const fs::path& target, fs::path& staging, int& cause) {
    // An error from create_directories is not looked at here: without the parent folder mkdtemp
    // fails as well, and its errno becomes the cause.
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // Staging shares the target's parent because rename works only within one file system. For
    // /srv/demo the pattern is /srv/.demo.init-XXXXXX, and mkdtemp replaces the X's in the string
    // itself.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".init-XXXXXX")).string();
    if (!mkdtemp(&pattern[0])) {
        cause = errno;
        return false;
    }
    staging = pattern;
    /* mkdtemp makes the folder private; a store gets the user's usual mode. */
    mode_t mask = umask(0);
    // umask can be read only by setting it, hence the two calls. With a mask of 022 the folder
    // gets 0777 & ~022 = 0755.
    umask(mask);
    chmod(staging.c_str(), 0777 & ~mask);
    return true;
}

/* What the file system says about a failed store, when it says anything. */
std::string environmentCause(const fs::path& dir) {
    struct statvfs space {};
    // A full disk is tested first; f_bavail counts the blocks open to unprivileged users, so it
    // can be 0 while root still has some.
    if (statvfs(dir.c_str(), &space) == 0 && space.f_bavail == 0) return std::strerror(ENOSPC);
    if (access(dir.c_str(), W_OK) != 0) return std::strerror(errno);
    return std::string();
}

// Asks for the folder's entries, and so the renames in it, to reach the disk. Best effort: a
// failure is not reported.
void syncFolder(const fs::path& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

/* Puts the made store in target's place; a replaced store is removed only
 * once the new one stands. */
bool commitStaging(const fs::path& staging, const fs::path& target, int& cause) {
    std::error_code ec;
    fs::path old;
    if (fs::exists(target, ec)) {
        // rename cannot replace a folder that has entries, so the old store steps aside first. An
        // empty old means there was nothing to replace, and the steps below test for that.
        old = staging.string() + ".old";
        if (rename(target.c_str(), old.c_str()) != 0) {
            cause = errno;
            return false;
        }
    }
    if (rename(staging.c_str(), target.c_str()) != 0) {
        cause = errno;
        // cause is saved before this call, which may set errno itself.
        if (!old.empty()) rename(old.c_str(), target.c_str());
        return false;
    }
    // Comes before the old store is deleted, so that the new name is on disk before the only other
    // copy goes.
    syncFolder(target.parent_path());
    if (!old.empty()) fs::remove_all(old, ec);
    return true;
}

void printMade(Output& io, const std::string& store, const fs::path& target, const SampleChassisSummary& summary) {
    if (io.context.json) {
        printJson(io.out, nlohmann::json{{"store", target.string()}, {"frus", summary.frus},
                                         {"withHistory", summary.withHistory}, {"outdated", summary.outdated},
                                         {"empty", summary.empty}});
        return;
    }
    io.out << "created a sample chassis of " << summary.frus << " FRUs in " << target.string() << "\n"
           << "  " << summary.withHistory << " with history recorded through the library\n"
           << "  " << summary.outdated << " with an outdated \"FD\" the library migrates when it maintains them\n"
           << "  " << summary.empty << " with an empty writable section the library lays out when it maintains them\n"
           << "next: orvane ls --store " << store << " (orvane maintain lays out and migrates them)\n";
}

} // namespace

int runInit(const std::string& store, bool force, Output& io) {
    std::error_code ec;
    fs::path target = fs::absolute(store, ec).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    std::string problem = targetProblem(store, target, force);
    if (!problem.empty()) {
        return commandFailed(io, toolFailure(ToolFailure::Store, problem, store));
    }
    fs::path staging;
    int cause = 0;
    if (!makeStaging(target, staging, cause))
        return commandFailed(io, toolFailure(ToolFailure::Store,
                                             "cannot create the store " + store + ": " + std::strerror(cause), store));
    Orvane* lib = openStore(io.context, staging.string(), false, io.err);
    SampleChassisSummary summary;
    std::string context, unavailable;
    int result = lib ? makeSampleChassis(*lib, summary, context, unavailable) : FRU_INVALID_ARG;
    if (!unavailable.empty()) {
        commandFailed(io, toolFailure(ToolFailure::Other, "cannot create a sample chassis: " + unavailable));
    } else if (lib && result != FRU_SUCCESS) {
        std::string why = environmentCause(staging);
        if (why.empty())
            commandFailed(io, resultLineFailure(result, context));
        else
            commandFailed(io, toolFailure(ToolFailure::Store,
                                          "cannot create the store " + store + ": " + why + " (" + context + ")", store));
    }
    if (result != FRU_SUCCESS || !commitStaging(staging, target, cause)) {
        if (result == FRU_SUCCESS)
            commandFailed(io, toolFailure(ToolFailure::Store,
                                          "cannot create the store " + store + ": " + std::strerror(cause), store));
        fs::remove_all(staging, ec);
        return EXIT_FAILED;
    }
    /* Later commands of this process work on the store where it now stands. */
    if (!openStore(io.context, target.string(), false, io.err)) return EXIT_FAILED;
    printMade(io, store, target, summary);
    return EXIT_DONE;
}

int runRewriteImages(const RewriteRequest& request, Output& io) {
    ChassisSnapshot exported;
    if (!readExportFile(io.context, request.file, exported, io.err)) return EXIT_FAILED;
    Orvane* lib = openStore(io.context, request.store, false, io.err);
    if (!lib) return EXIT_FAILED;
    if (io.context.readOnly) {
        return commandFailed(io, toolFailure(ToolFailure::Store,
                                             "the store " + request.store + " cannot be written; no image rewritten",
                                             request.store));
    }
    std::vector<ContainerInfo_t> chosen;
    for (const std::string& name : request.frus) {
        /* A FRU whose image is gone is named by its address: a path
         * resolves only among the FRUs the store holds. */
        ContainerInfo_t ci{};
        if (!parseAddressName(name, ci) && !resolveFru(io.context, *lib, name, ci, io.err)) return EXIT_FAILED;
        auto entry = exported.find(addressWordOf(ci));
        const std::string problem = entry == exported.end() ? std::string("the export holds no such FRU")
                                    : !inChassis(ci)       ? std::string("it is not an address of this chassis")
                                                           : containerProblem(entry->second);
        if (!problem.empty()) {
            return commandFailed(io, toolFailure(ToolFailure::Other,
                                                 "cannot rewrite the image of " + addressName(ci) + " from " +
                                                     request.file + ": " + problem + "; nothing written",
                                                 addressName(ci)));
        }
        chosen.push_back(ci);
    }
    for (ContainerInfo_t ci : chosen) {
        std::string context, unavailable;
        const int result = rewriteImage(*lib, ci, exported.at(addressWordOf(ci)), context, unavailable);
        if (!unavailable.empty()) {
            return commandFailed(io, toolFailure(ToolFailure::Other, "cannot rewrite an image: " + unavailable));
        }
        if (result != FRU_SUCCESS) {
            return commandFailed(io, resultLineFailure(result, context));
        }
        io.out << "rewrote the image of " << fruLabel(*lib, ci) << " from " << request.file << "\n" << std::flush;
    }
    return EXIT_DONE;
}

namespace {

class InitCommand : public SingleCommand {
public:
    explicit InitCommand(CLI::App* command) : SingleCommand(command) {
        command_->add_flag("--force", force_, "replace the FRUs the store holds already");
        command_->add_option("--from", from_,
                             "rewrite the images of the FRUs named, every section, from this export, in the "
                             "existing store: for a FRU the daemon will not open (the stand-in's file store only)")
            ->type_name("FILE");
        command_->add_option("FRU", frus_, "with --from: the FRUs whose images are rewritten")->check(fruName())->type_name("");
    }
    int run(Output& io) override {
        if (from_.empty() != frus_.empty()) {
            return usageFailure(io, "init --from FILE takes the FRUs whose images it rewrites, and FRUs only with --from");
        }
        if (!from_.empty()) return runRewriteImages(RewriteRequest{io.context.store, from_, frus_}, io);
        return runInit(io.context.store, force_, io);
    }

private:
    bool force_ = false;
    std::string from_;
    std::vector<std::string> frus_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineInit(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) InitCommand(command));
}
