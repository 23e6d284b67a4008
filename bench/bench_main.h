/*
 * bench_main.h - the shared start of every benchmark program: the library
 * object, an empty stand-in, and Google Benchmark's own flags.
 */
#ifndef ORVANE_BENCH_MAIN_H
#define ORVANE_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>

#include "Orvane.h"
#include "qeld_control.h"

namespace bench {

/* The library's state folder (locks, migration journals): the one the
 * environment names, else a fresh one under the temporary directory, so
 * that a migration pays for a journal on a real file system. */
inline void useStateFolder() {
    if (std::getenv("ORVANE_STATE_DIR") != nullptr) return;
    static char folder[] = "/tmp/orvane-bench-state-XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("ORVANE_STATE_DIR", folder, 1);
}

/* The process-wide library object on an empty stand-in; exits when it
 * cannot be had. */
inline Orvane& startLibrary() {
    useStateFolder();
    qeld::reset();
    Orvane* o = Orvane::createOrvane();
    if (o == nullptr) {
        std::fprintf(stderr, "Orvane::createOrvane failed\n");
        std::exit(1);
    }
    return *o;
}

/* Stops the program when a setup step failed. */
inline void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::exit(1);
    }
}

/* Times call(sequence) once per iteration, sequence counting from 1, and
 * counts each call as an item; a call that returns non-zero stops the
 * benchmark with `failure`. */
template <class Call>
void timeEachCall(benchmark::State& state, const char* failure, Call call) {
    unsigned sequence = 0;
    for (auto _ : state) {
        if (call(++sequence) != 0) {
            state.SkipWithError(failure);
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

/* Runs the registered benchmarks with the command line's flags. */
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

#endif
