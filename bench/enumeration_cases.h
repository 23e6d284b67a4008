/*
 * enumeration_cases.h - the container contents whose first lookup the
 * enumeration and memory benchmarks measure, and the sample chassis.
 *
 * Each case is a stored content; putting it back makes the container as it
 * was (new handles), so every iteration enumerates the same content afresh.
 * Single-threaded setup.
 */
#ifndef ORVANE_BENCH_ENUMERATION_CASES_H
#define ORVANE_BENCH_ENUMERATION_CASES_H

#include <string>
#include <vector>

#include "Orvane.h"
#include "qeld_control.h"

namespace bench {

struct StoredFru {
    ContainerInfo_t ci;
    qeld::Container content;
};

struct EnumerationCase {
    std::string name;
    StoredFru fru;
};

/* empty_writable (the first lookup lays the section out), laid_out,
 * outdated_fd (the first lookup migrates it), and laid out with 10, 100 and
 * 1000 further packets. */
std::vector<EnumerationCase> enumerationCases(Orvane& o);

/* Empties the stand-in and makes the chassis `orvane init` makes, as stored
 * when init ends: FRUs whose
 * writable section is empty, outdated or laid out with history. False when
 * it cannot be made (context says why) or the tool is not built. */
bool sampleChassis(Orvane& o, std::vector<StoredFru>& frus, std::string& context);

/* Stores every FRU's content again and drops the library's cached lists. */
void restore(Orvane& o, const std::vector<StoredFru>& frus);

} // namespace bench

#endif
