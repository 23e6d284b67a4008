/*
 * record_ops_callgrind.cpp - runs every cached record operation `n` times
 * (the first argument, default 1000) with callgrind collecting only around
 * each operation's loop, and dumps the counts of each operation apart under
 * the operation's name. callgrind_instructions.py runs it under valgrind
 * and divides by n; outside valgrind the requests do nothing.
 */
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

#include "bench_containers.h"
#include "qeld_control.h"

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: %s [iterations]\n", argv[0]);
        return 2;
    }
    qeld::reset();
    Orvane* o = Orvane::createOrvane();
    if (o == nullptr || !bench::installAndCache(*o, bench::kRecordContainer, bench::recordContent()) ||
        !bench::primeRecords(*o, bench::kRecordContainer)) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
    }
    unsigned sequence = 0;
    int failed = 0;
    for (const bench::RecordOperation* op : bench::recordOperations()) {
        for (int warm = 0; warm < 10; ++warm) op->run(*o, bench::kRecordContainer, ++sequence);
        int rc = 0;
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        for (long i = 0; i < n; ++i) rc |= op->run(*o, bench::kRecordContainer, ++sequence);
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(op->name());
        if (rc != 0) {
            std::fprintf(stderr, "%s failed\n", op->name());
            failed = 1;
        }
        std::printf("%s %ld %u\n", op->name(), n, op->instructionTarget());
    }
    return failed;
}
