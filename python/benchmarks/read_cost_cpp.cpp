/*
 * read_cost_cpp.cpp - the C++ side of python/benchmarks/read_cost.py: the
 * same cached reads of one FRU of the store QELD_DOOR names, called
 * straight on the library, so that the two are timed on one store in one
 * run and the difference is what the binding costs.
 *
 *   orvane_read_cost_cpp KIND INDEX1 INDEX2 CALLS
 *
 * Prints one line per read: its name and the best of five repetitions of
 * CALLS calls, in microseconds per call. Exit 1 when a read fails.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Orvane.h"

namespace {

using Clock = std::chrono::steady_clock;

/* The best of five runs of `calls` calls, per call; a negative result when
 * a call fails. */
double bestMicroseconds(const std::function<int()>& read, long calls) {
    double best = -1;
    for (int repetition = 0; repetition < 5; ++repetition) {
        const Clock::time_point start = Clock::now();
        for (long i = 0; i < calls; ++i)
            if (read() != FRU_SUCCESS) return -1;
        const double perCall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(calls);
        if (best < 0 || perCall < best) best = perCall;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s KIND INDEX1 INDEX2 CALLS\n", argv[0]);
        return 2;
    }
    const ContainerInfo_t ci{uint8_t(std::atoi(argv[1])), uint8_t(std::atoi(argv[2])), uint8_t(std::atoi(argv[3])), 0};
    const long calls = std::atol(argv[4]);
    Orvane* lib = Orvane::createOrvane();
    if (lib == nullptr) return 1;
    man_rec man{};
    FruPowerEventRec events[50];
    FruPowerSummaryRec summary{};
    char path[128];
    const struct {
        const char* name;
        std::function<int()> read;
    } reads[] = {
        {"getFRUPath", [&] { return lib->getFRUPath(ci, path); }},
        {"getManRec", [&] { return lib->getManRec(ci, &man, sizeof man); }},
        {"getPowerEventRecS", [&] {
             int count = 50;
             return lib->getPowerEventRecS(ci, events, count);
         }},
        {"getPowerSummaryRec", [&] { return lib->getPowerSummaryRec(ci, &summary, sizeof summary); }},
    };
    for (const auto& r : reads) {
        if (r.read() != FRU_SUCCESS) return 1; /* the list is cached from here on */
        const double us = bestMicroseconds(r.read, calls);
        if (us < 0) return 1;
        std::printf("%s %.3f\n", r.name, us);
    }
    return 0;
}
