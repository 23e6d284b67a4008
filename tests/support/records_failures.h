// Daemon failure codes and the results they must map to, for the record
// tests' tables. The codes are read at run time: they are the client
// library's variables, not numbers known to the tests.
#ifndef RECORDS_FAILURES_H
#define RECORDS_FAILURES_H

#include "Orvane.h"
#include "qeld_client.h"

namespace records_test {

struct DaemonFailure {
    const int* code;  // null: a code that is none of the constants
    int result;
    int value() const { return code ? *code : 0x7EADBEEF; }
};

inline const DaemonFailure kDaemonFailures[] = {
    {&QELD_SI_CACHE_IS_HOSED, FRU_CACHE_INVALID},  {&QELD_BAD_SECTION_HDR, FRU_BAD_DATA},
    {&QELD_BAD_CRC, FRU_BAD_DATA},                 {&QELD_READ_SEEPROM_FAILED, FRU_READ_FAILED},
    {&QELD_WRITE_SEEPROM_FAILED, FRU_WRITE_FAILED}, {&QELD_SEGMENT_EXIST, FRU_SEGMENT_EXISTS},
    {&QELD_NO_SPACE, FRU_NO_SPACE},                {&QELD_BAD_ACCESS, FRU_BAD_ACCESS},
    {&QELD_BAD_PERMISSION, FRU_BAD_PERMISSION},    {&QELD_NOT_SUPPORTED, FRU_NOT_SUPPORTED},
    {nullptr, FRU_QELD_ERROR},
};

} // namespace records_test

#endif
