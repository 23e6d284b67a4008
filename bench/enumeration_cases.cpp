/*
 * enumeration_cases.cpp - enumeration cases and the sample chassis (see
 * enumeration_cases.h).
 */
#include "enumeration_cases.h"

#include "bench_containers.h"

#ifdef ORVANE_BENCH_SAMPLE_CHASSIS
#include "sample_chassis.h"
#endif

namespace bench {
namespace {

/* The content as the library leaves it after its first lookup. */
bool laidOut(Orvane& o, ContainerInfo_t ci, const qeld::Container& content, qeld::Container& out) {
    // The lookup has to come first, since it is what lays out the container that is then read
    // back. If it fails, nothing is read into out.
    return installAndCache(o, ci, content) && qeld::readContainer(addressOf(ci), out);
}

// Splits an address into its four bytes, highest first: 0x0E010100 gives {14, 1, 1, 0}. restore()
// needs addressOf() to turn the result back into the same address.
ContainerInfo_t containerInfoOf(unsigned address) {
    return ContainerInfo_t{uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
}

} // namespace

// The cases share one ci, so each keeps a copy of its content and needs restore() before use. A
// layout that fails leaves its case out without a message; a complete list has 3 + 3 = 6.
std::vector<EnumerationCase> enumerationCases(Orvane& o) {
    const ContainerInfo_t ci = kRecordContainer;
    std::vector<EnumerationCase> cases;
    cases.push_back({"empty_writable", {ci, freshContainer()}});
    qeld::Container content;
    if (laidOut(o, ci, freshContainer(), content)) cases.push_back({"laid_out", {ci, content}});
    cases.push_back({"outdated_fd", {ci, outdatedFdContainer()}});
    for (unsigned extra : {10u, 100u, 1000u})
        if (laidOut(o, ci, containerWithExtraPackets(extra), content))
            cases.push_back({"laid_out_plus_packets:" + std::to_string(extra), {ci, content}});
    return cases;
}

bool sampleChassis(Orvane& o, std::vector<StoredFru>& frus, std::string& context) {
#ifdef ORVANE_BENCH_SAMPLE_CHASSIS
    qeld::reset(); /* the store holds the sample alone */
    SampleChassisSummary summary;
    const int rc = createSampleChassis(o, summary, context);
    if (rc != FRU_SUCCESS) return false;
    // Cleared only once the chassis exists, so a failure before this leaves frus as it was, while
    // a failed read below leaves it partly filled.
    frus.clear();
    for (unsigned address : qeld::containerAddresses()) {
        StoredFru fru{containerInfoOf(address), {}};
        if (!qeld::readContainer(address, fru.content)) return false;
        frus.push_back(fru);
    }
    return !frus.empty();
#else
    (void)o;
    (void)frus;
    (void)containerInfoOf;
    context = "the operator tool is not built";
    return false;
#endif
}

void restore(Orvane& o, const std::vector<StoredFru>& frus) {
    for (const StoredFru& fru : frus) {
        qeld::putContainer(addressOf(fru.ci), fru.content);
        // Leaves the container uncached, so that the next getPackets() has to enumerate it.
        o.refreshContainerCache(fru.ci);
    }
}

} // namespace bench
