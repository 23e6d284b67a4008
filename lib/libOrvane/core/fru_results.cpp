/* The library's result codes, named and explained once (fru_results.h). */
#include "fru_results.h"

namespace {

// Answers questions about a result code (its name, its meaning, whether the daemon mapping yields
// it) from one constant table. The name, meaning and origin queries go through the same linear
// search, while the listing call copies codes straight from the rows, so row order is part of what
// callers see. Nothing is written after start-up, so the queries need no lock.
struct ResultCodeInfo {
    int code;
    const char* name;
    const char* meaning;
    bool fromDaemon; /* a result of mapQELDErr */
};

/* From FRU_SUCCESS down, the order orvaneResultCodes gives. */
const ResultCodeInfo kResultCodes[] = {
    {FRU_SUCCESS, "FRU_SUCCESS", "the operation succeeded", false},
    {FRU_INVALID_ARG, "FRU_INVALID_ARG",
     "invalid argument: a null pointer, an unknown FRU kind or record name, or an address naming no container", false},
    {FRU_QELD_ERROR, "FRU_QELD_ERROR", "the container daemon reported an error that has no code of its own", true},
    {FRU_PACKET_NOT_FOUND, "FRU_PACKET_NOT_FOUND", "the FRU's packet list could not be built, or it holds no such record",
     false},
    {FRU_CACHE_INVALID, "FRU_CACHE_INVALID", "the container changed under the cached view; refresh and retry", true},
    {FRU_BAD_DATA, "FRU_BAD_DATA", "the EEPROM content is corrupt (bad section header or CRC)", true},
    {FRU_READ_FAILED, "FRU_READ_FAILED", "the EEPROM could not be read", true},
    {FRU_WRITE_FAILED, "FRU_WRITE_FAILED", "the EEPROM could not be written", true},
    {FRU_SEGMENT_EXISTS, "FRU_SEGMENT_EXISTS", "the segment exists already", true},
    {FRU_NO_SPACE, "FRU_NO_SPACE", "no space left in the EEPROM section or segment", true},
    {FRU_BAD_ACCESS, "FRU_BAD_ACCESS", "the container daemon refused the access", true},
    {FRU_BAD_PERMISSION, "FRU_BAD_PERMISSION",
     "permission denied: the section is write-protected, or the container's update lock could not be taken "
     "(the lock failure says which lock and why)",
     true},
    {FRU_NOT_SUPPORTED, "FRU_NOT_SUPPORTED", "the operation is not supported", true},
    {FRU_BUFFER_TOO_SMALL, "FRU_BUFFER_TOO_SMALL", "the record holds more entries than the caller's buffer", false},
    {FRU_BAD_ITER_CTRL_INFO, "FRU_BAD_ITER_CTRL_INFO", "the record's ring control block is inconsistent", false},
    {FRU_NO_SUCH_ENTRY, "FRU_NO_SUCH_ENTRY", "the record holds no such entry", false},
    {FRU_LOCK_TIMEOUT, "FRU_LOCK_TIMEOUT",
     "the container's update lock was not had within the wait, or the wait was interrupted", false},
    {FRU_JOURNAL_PENDING, "FRU_JOURNAL_PENDING",
     "a journal of the container is pending and must be recovered before it is written", false},
};

// Taken from the table itself, so an added row is listed and searched without a second edit.
constexpr int kDefined = int(sizeof kResultCodes / sizeof kResultCodes[0]);

const ResultCodeInfo* find(int code) {
    for (const ResultCodeInfo& info : kResultCodes)
        if (info.code == code)
            return &info;
    // An unknown code is no error here; each caller turns the null into its own answer.
    return nullptr;
}

} // namespace

const char* orvaneResultName(int code) {
    const ResultCodeInfo* info = find(code);
    // The text is a string literal: it lives as long as the library and the caller must not free
    // it.
    return info ? info->name : nullptr;
}

const char* orvaneResultMeaning(int code) {
    const ResultCodeInfo* info = find(code);
    return info ? info->meaning : nullptr;
}

int orvaneResultCodes(int* out, int max) {
    // A null array or a max of 0 or less copies nothing; a short array gets the first rows only.
    for (int i = 0; out != nullptr && i < max && i < kDefined; ++i)
        out[i] = kResultCodes[i].code;
    // The full count is returned whatever was copied: with max 5, five codes are written and 18
    // returned, so a caller can ask for the size first.
    return kDefined;
}

int orvaneResultFromDaemon(int code) {
    const ResultCodeInfo* info = find(code);
    // An unknown code gives 0, just as one of the library's own codes does.
    return info && info->fromDaemon ? 1 : 0;
}
