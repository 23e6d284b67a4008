/*
 * power_cut_model.h - what a power cut leaves of the changes a program made
 * under one folder, from the log fs_fault_shim.c wrote until the cut:
 * every directory entry made, renamed or removed whose folder was not
 * fsynced afterwards is undone (a rename or unlink puts the old file back
 * from the shim's hard link), and every file made whose content was not
 * fsynced is emptied. What a power cut may keep by chance is assumed lost.
 *
 * Limits: renames between folders are not modelled (none is made), nor
 * writes into files that existed before the program ran.
 */
#ifndef ORVANE_TEST_POWER_CUT_MODEL_H
#define ORVANE_TEST_POWER_CUT_MODEL_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace power_cut {

struct Change {
    std::string kind, path, other, kept; /* rename: path = target, other = source */
};

inline std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct Outcome {
    int changes = 0;  /* logged before the cut */
    int undone = 0;   /* entries the cut took back */
    int emptied = 0;  /* files whose content was not yet durable */
};

/* Applies the cut to the folder the log describes; the log is left. */
inline Outcome apply(const std::string& logPath, const std::string& scope) {
    namespace fs = std::filesystem;
    std::ifstream log(logPath);
    std::vector<Change> pending;
    std::map<std::string, bool> contentDurable;
    Outcome outcome;
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        Change c;
        words >> c.kind >> c.path >> c.other >> c.kept;
        ++outcome.changes;
        if (c.kind == "rename") {
            std::swap(c.path, c.other); /* logged as "rename from to" */
            contentDurable[c.path] = contentDurable.count(c.other) ? contentDurable[c.other] : true;
            contentDurable.erase(c.other);
        } else if (c.kind == "unlink") {
            c.kept = c.other;
        }
        if (c.kind == "create") contentDurable[c.path] = false;
        if (c.kind == "syncfile") contentDurable[c.path] = true;
        if (c.kind == "syncdir") {
            std::vector<Change> left;
            for (const Change& p : pending)
                if (parentOf(p.path) != c.path) left.push_back(p);
            pending.swap(left);
        }
        if (c.kind == "mkdir" || c.kind == "create" || c.kind == "rename" || c.kind == "unlink") pending.push_back(c);
    }
    std::error_code ec;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        ++outcome.undone;
        if (it->kind == "mkdir") fs::remove_all(it->path, ec);
        else if (it->kind == "create") fs::remove(it->path, ec);
        else if (!it->kept.empty()) fs::rename(it->kept, it->path, ec); /* the old file is back */
        else fs::remove(it->path, ec);                                  /* a rename to a new name */
    }
    for (const auto& file : contentDurable)
        if (!file.second && fs::is_regular_file(file.first, ec)) {
            fs::resize_file(file.first, 0, ec);
            ++outcome.emptied;
        }
    std::vector<fs::path> kept;
    for (fs::recursive_directory_iterator it(scope, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(".shim-prev-") != std::string::npos) kept.push_back(it->path());
    for (const fs::path& path : kept) fs::remove(path, ec);
    return outcome;
}

} // namespace power_cut

#endif
