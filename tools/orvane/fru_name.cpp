/*
 * Turns the names an operator types for FRUs into addresses, and addresses back into text. A
 * leading digit selects the address form, which is parsed directly; other names are taken as
 * paths, which are matched by formatting candidate addresses and comparing the text. Checking a
 * name's form tries possible addresses and reads no store, whereas resolving it formats only the
 * addresses the current store holds. When several stored FRUs share a path, each is probed and the
 * choice is explained on the error stream.
 */
#include "fru_name.h"

#include <cctype>

#include "argument_values.h"
#include "store.h"

namespace {

constexpr unsigned kLastKind = 23;

/* Kinds whose path shows the second index. */
bool pathShowsIndex2(unsigned kind) {
    return kind == 7 || (kind >= 13 && kind <= 19);
}

// Writes ci only once all three parts have passed, so a failed parse leaves the caller's value
// alone. "9:3:0" gives kind 9, index1 3, index2 0 and a spare of 0; "9:3" splits into two parts
// and "24:0:0" exceeds the last kind, so both fail.
bool parseAddressName(const std::string& name, ContainerInfo_t& ci) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type colon = name.find(':', start);
        // For the last part colon is npos, and substr cuts the huge count down to the rest of the
        // name.
        parts.push_back(name.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    unsigned long long kind = 0, index1 = 0, index2 = 0;
    if (parts.size() != 3 || !parseUnsigned(parts[0], kLastKind, kind) || !parseUnsigned(parts[1], 255, index1) ||
        !parseUnsigned(parts[2], 255, index2))
        return false;
    ci = ContainerInfo_t{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
    return true;
}

bool looksLikeAddressName(const std::string& name) {
    return !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]));
}

/* The first decimal number in a path: every path that carries numbers
 * begins them with the first index. */
bool firstNumberOf(const std::string& path, unsigned& number) {
    std::string::size_type digit = path.find_first_of("0123456789");
    // A path without digits shows no index, so index 0 stands in for it and the search still runs.
    if (digit == std::string::npos) {
        number = 0;
        return true;
    }
    // In "/chassis/cp/ex3/sb3" this run is the "3" after "ex". A run above 255 cannot be an index,
    // and the search then finds nothing.
    std::string::size_type end = path.find_first_not_of("0123456789", digit);
    unsigned long long value = 0;
    if (!parseUnsigned(path.substr(digit, end - digit), 255, value)) return false;
    number = unsigned(value);
    return true;
}

/* Inverts the library's path formats by trying every address the path's
 * first index allows. */
std::vector<ContainerInfo_t> addressesWithPath(Orvane& lib, const std::string& path) {
    std::vector<ContainerInfo_t> found;
    unsigned index1 = 0;
    if (!firstNumberOf(path, index1)) return found;
    for (unsigned kind = 0; kind <= kLastKind; ++kind) {
        // A path that hides the second index would match 256 times over, so only index 0 is tried
        // for it. Eight kinds show the index, which bounds one search at 8 * 256 + 16 = 2064
        // formatted paths.
        unsigned lastIndex2 = pathShowsIndex2(kind) ? 255 : 0;
        for (unsigned index2 = 0; index2 <= lastIndex2; ++index2) {
            ContainerInfo_t ci{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
            if (locationPath(lib, ci) == path) found.push_back(ci);
        }
    }
    return found;
}

std::string joinAddressNames(const std::vector<ContainerInfo_t>& addresses) {
    std::string text;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i) text += i + 1 == addresses.size() ? " and " : ", ";
        text += addressName(addresses[i]);
    }
    return text;
}

bool answers(Orvane& lib, ContainerInfo_t ci) {
    // The cached view is dropped first so that an earlier look does not answer the probe. The
    // call's result code is not consulted: if it fails without setting present, the FRU counts as
    // not answering.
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
    // Needs a non-empty sharing list, because front() is taken from it when no FRU answers.
    ContainerInfo_t chosen = present.empty() ? sharing.front() : present.front();
    const char* why = present.size() == 1 ? "the one present" : present.empty() ? "none answers" : "the first present";
    err << "note: " << path << " names " << joinAddressNames(sharing) << " in this store; using "
        << addressName(chosen) << " (" << why << "); name it as KIND:INDEX1:INDEX2 to choose\n";
    return chosen;
}

} // namespace

unsigned addressWordOf(ContainerInfo_t ci) {
    // Each byte is widened before the shift, since a kind of 128 or more would otherwise reach the
    // sign bit of int. Kind 9, index1 3 and index2 0 give 0x09030000.
    return unsigned(ci.kind) << 24 | unsigned(ci.index1) << 16 | unsigned(ci.index2) << 8 | unsigned(ci.spare);
}

ContainerInfo_t containerInfoOf(unsigned word) {
    return ContainerInfo_t{uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

std::string addressName(ContainerInfo_t ci) {
    // The spare byte is left out, so addresses that differ only there get the same name.
    return std::to_string(ci.kind) + ":" + std::to_string(ci.index1) + ":" + std::to_string(ci.index2);
}

std::string locationPath(Orvane& lib, ContainerInfo_t ci) {
    char path[64] = {};
    if (lib.getFRUPath(ci, path) != FRU_SUCCESS) return std::string();
    return path;
}

std::vector<ContainerInfo_t> addressesNamedBy(Orvane& lib, const std::string& name) {
    ContainerInfo_t ci{};
    if (looksLikeAddressName(name)) {
        if (parseAddressName(name, ci)) return {ci};
        return {};
    }
    if (name.empty() || name[0] != '/') return {};
    return addressesWithPath(lib, name);
}

std::string fruNameProblem(Orvane& lib, const std::string& name) {
    if (!addressesNamedBy(lib, name).empty()) return std::string();
    if (looksLikeAddressName(name))
        return "'" + name + "' is not KIND:INDEX1:INDEX2 with KIND 0 to 23 and indices 0 to 255";
    return "'" + name + "' is neither a FRU location path (such as /chassis/cp/ex3/sb3) nor KIND:INDEX1:INDEX2";
}

bool inChassis(ContainerInfo_t ci) {
    ContainerNum numbers;
    unsigned short number = 0;
    // Only the zero result matters here; the container number itself is dropped.
    return numbers.calcContainerNum(addressWordOf(ci), number) == 0;
}

namespace {

// Compares the stored addresses themselves, whereas addressesWithPath puts 0 for an index the path
// hides. A stored 9:3:5 is therefore found under its real address.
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
void reportAbsentAddress(Orvane& lib, const std::string& name, ContainerInfo_t ci, std::ostream& err) {
    std::string path = locationPath(lib, ci);
    std::vector<ContainerInfo_t> sharing = storedWithPath(lib, path);
    err << "orvane: the store holds no FRU " << name;
    if (!inChassis(ci))
        err << ": it is not an address of this chassis (orvane kinds lists them)\n";
    else if (!sharing.empty())
        err << "; " << path << " is " << joinAddressNames(sharing) << " here\n";
    else
        err << " (" << path << "); orvane ls lists its FRUs\n";
}

} // namespace

bool resolveFru(Orvane& lib, const std::string& name, ContainerInfo_t& ci, std::ostream& err) {
    if (looksLikeAddressName(name)) {
        // Expects a name that has passed fruNameProblem: a malformed address ends here with no
        // message.
        if (!parseAddressName(name, ci)) return false;
        // ci already holds the parsed address even if the store lacks it, so callers must go by
        // the return value.
        if (storeHolds(ci)) return true;
        reportAbsentAddress(lib, name, ci, err);
        return false;
    }
    std::vector<ContainerInfo_t> sharing = storedWithPath(lib, name);
    if (sharing.empty()) {
        err << "orvane: the store holds no FRU at " << name << "; orvane ls lists its FRUs\n";
        return false;
    }
    ci = sharing.size() == 1 ? sharing.front() : chooseAmong(lib, name, sharing, err);
    return true;
}
