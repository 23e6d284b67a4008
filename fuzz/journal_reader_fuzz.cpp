// The journal reader (a migration's journal, or a rewrite's) under arbitrary
// file content: every input is written to a journal file, its last four
// bytes replaced by the CRC-32 of
// the rest (so that mutations reach the fields behind the check), and read
// through Orvane::readJournal. Whatever
// the bytes, the reader either rejects the file (FRU_BAD_DATA) or hands out
// records whose payloads lie within what it read, each with a segment name
// of two characters; a violation aborts the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "Orvane.h"

namespace {

struct Seen {
    size_t records = 0;
    size_t bytes = 0;
    size_t limit = 0;
};

void check(const OrvaneJournalRecord& record, void* context) {
    Seen& seen = *static_cast<Seen*>(context);
    if (record.segment[2] != '\0' || std::strlen(record.segment) != 2) std::abort();
    seen.bytes += record.length;
    if (seen.bytes > seen.limit || (record.length > 0 && record.payload == nullptr)) std::abort();
    /* Touch every byte, so that a payload outside the reader's buffer is caught. */
    volatile unsigned char sum = 0;
    for (uint32_t i = 0; i < record.length; ++i) sum = sum + record.payload[i];
    ++seen.records;
}

const std::string& journalPath() {
    static const std::string path = "/tmp/orvane-journal-fuzz-" + std::to_string(getpid()) + ".journal";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    if (size >= 4) {
        const uint32_t crc = uint32_t(crc32(0L, bytes.data(), uInt(size - 4)));
        for (int i = 0; i < 4; ++i) bytes[size - 4 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    }
    FILE* file = std::fopen(journalPath().c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0 && std::fwrite(bytes.data(), 1, size, file) != size) std::abort();
    std::fclose(file);
    Seen seen;
    seen.limit = size;
    unsigned address = 0;
    const int rc = Orvane::createOrvane()->readJournal(journalPath().c_str(), check, &seen, address);
    if (rc != FRU_SUCCESS && (rc != FRU_BAD_DATA || seen.records != 0)) std::abort();
    return 0;
}
