#include "fru_name.h"

#include <algorithm>
#include <cctype>

#include "failure_report.h"
#include "fru_location.h"
#include "maintenance_watch.h"
#include "store.h"
#include "suggestion.h"

namespace {

bool looksLikeAddressName(const std::string& name) {
    return !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]));
}

/* A path's addresses, by the location module's direct parse. */
std::vector<ContainerInfo_t> addressesWithPath(const std::string& path) {
    orvane::location::Address found[orvane::location::kFruKinds];
    const int count = orvane::location::addressesOfPath(path.c_str(), found, orvane::location::kFruKinds);
    std::vector<ContainerInfo_t> addresses;
    // The second bound keeps the loop inside found should count be larger than the array.
    for (int i = 0; i < count && i < orvane::location::kFruKinds; ++i)
        addresses.push_back(ContainerInfo_t{found[i].kind, found[i].index1, found[i].index2, 0});
    return addresses;
}

// Two names give "A and B", three give "A, B and C".
std::string joinAddressNames(const std::vector<ContainerInfo_t>& addresses) {
    std::string text;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i) text += i + 1 == addresses.size() ? " and " : ", ";
        text += addressName(addresses[i]);
    }
    return text;
}

bool answers(Orvane& lib, ContainerInfo_t ci) {
    forgetCachedView(lib, ci);
    bool present = false;
    lib.hasContainer(ci, present);
    return present;
}

/* Among several FRUs of one path, the first that answers, else the first. */
ContainerInfo_t chooseAmong(Orvane& lib, const std::string& path, const std::vector<ContainerInfo_t>& sharing,
                            std::ostream& err) {
    std::vector<ContainerInfo_t> present;
    for (ContainerInfo_t ci : sharing)
        if (answers(lib, ci)) present.push_back(ci);
    // sharing must not be empty; resolveFru calls this with two or more. If the second and third
    // of three answer, the second is taken as "the first present".
    ContainerInfo_t chosen = present.empty() ? sharing.front() : present.front();
    const char* why = present.size() == 1 ? "the one present" : present.empty() ? "none answers" : "the first present";
    // firstLine in failure_json.cpp skips lines that begin with "note: ", so the prefix keeps this
    // one from being taken for the error.
    err << "note: " << path << " names " << joinAddressNames(sharing) << " in this store; using "
        << addressName(chosen) << " (" << why << "); name it as KIND:INDEX1:INDEX2 to choose\n";
    return chosen;
}

} // namespace





std::vector<ContainerInfo_t> addressesNamedBy(const std::string& name) {
    ContainerInfo_t ci{};
    if (looksLikeAddressName(name)) {
        if (parseAddressName(name, ci)) return {ci};
        return {};
    }
    if (name.empty() || name[0] != '/') return {};
    return addressesWithPath(name);
}

namespace {

/* The location paths of every address the chassis numbers. */
std::vector<std::string> chassisPaths() {
    std::vector<std::string> paths;
    for (unsigned word : chassisAddresses()) {
        const orvane::location::Address at = orvane::location::addressOf(word);
        char path[64];
        if (orvane::location::formatPath(at.kind, at.index1, at.index2, path, sizeof path) &&
            std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

/* "; did you mean '/chassis/cp/ex2/sb2'?", or empty. */
std::string pathSuggestion(const std::string& name) {
    std::string trimmed = name;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed != name && !addressesNamedBy(trimmed).empty()) return "; did you mean '" + trimmed + "'?";
    const std::string nearest = nearestWord(trimmed, chassisPaths());
    return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

} // namespace

std::string fruNameProblem(const std::string& name) {
    if (!addressesNamedBy(name).empty()) return std::string();
    if (looksLikeAddressName(name))
        return "'" + name + "' is not KIND:INDEX1:INDEX2 with KIND 0 to 23 and indices 0 to 255";
    const std::string suggestion = name.empty() || name[0] != '/' ? std::string() : pathSuggestion(name);
    if (!suggestion.empty()) return "'" + name + "' is the location path of no FRU of this chassis" + suggestion;
    return "'" + name + "' is neither a FRU location path (such as /chassis/cp/ex3/sb3) nor KIND:INDEX1:INDEX2";
}


namespace {

// Compares the library's path of each stored FRU with the text exactly; the result keeps the
// ascending order of storeAddresses.
std::vector<ContainerInfo_t> storedWithPath(Orvane& lib, const std::string& path) {
    std::vector<ContainerInfo_t> sharing;
    for (unsigned word : storeAddresses()) {
        ContainerInfo_t stored = containerInfoOf(word);
        if (locationPath(lib, stored) == path) sharing.push_back(stored);
    }
    return sharing;
}

/* Why the store has no FRU at an address: not a chassis address, or the
 * FRUs that stand at its path under other addresses. */
Failure absentAddress(Orvane& lib, const std::string& name, ContainerInfo_t ci) {
    std::string path = locationPath(lib, ci);
    std::vector<ContainerInfo_t> sharing = storedWithPath(lib, path);
    std::string message = "the store holds no FRU " + name;
    if (!inChassis(ci))
        message += ": it is not an address of this chassis (orvane kinds lists them)";
    else if (!sharing.empty())
        message += "; " + path + " is " + joinAddressNames(sharing) + " here";
    else
        message += " (" + path + "); orvane ls lists its FRUs";
    /* As the library itself answers of an address with no container. */
    return libraryFailure(FRU_INVALID_ARG, message, name);
}

} // namespace

bool resolveFru(CommandContext& context, Orvane& lib, const std::string& name, ContainerInfo_t& ci, std::ostream& err) {
    if (looksLikeAddressName(name)) {
        if (!parseAddressName(name, ci)) return false;
        if (storeHolds(ci)) return true;
        reportFailure(context, err, absentAddress(lib, name, ci));
        return false;
    }
    std::vector<ContainerInfo_t> sharing = storedWithPath(lib, name);
    if (sharing.empty()) {
        reportFailure(context, err,
                      libraryFailure(FRU_INVALID_ARG, "the store holds no FRU at " + name + "; orvane ls lists its FRUs", name));
        return false;
    }
    ci = sharing.size() == 1 ? sharing.front() : chooseAmong(lib, name, sharing, err);
    return true;
}

Orvane* openStoreFru(CommandContext& context, const std::string& dir, const std::string& fru, ContainerInfo_t& ci,
                     std::ostream& err) {
    Orvane* lib = openStore(context, dir, false, err);
    if (!lib || !resolveFru(context, *lib, fru, ci, err)) return nullptr;
    watchFru(context, *lib, ci);
    return lib;
}
