#include "result_codes.h"

#include "Orvane.h"

namespace {

struct ResultCodeInfo {
    int code;
    const char* name;
    const char* meaning;
};

const ResultCodeInfo kResultCodes[] = {
    {FRU_SUCCESS, "FRU_SUCCESS", "the operation succeeded"},
    {FRU_INVALID_ARG, "FRU_INVALID_ARG",
     "invalid argument: a null pointer, an unknown FRU kind or record name, or an address naming no container"},
    {FRU_QELD_ERROR, "FRU_QELD_ERROR", "the container daemon reported an error that has no code of its own"},
    {FRU_PACKET_NOT_FOUND, "FRU_PACKET_NOT_FOUND",
     "the FRU's packet list could not be built, or it holds no such record"},
    {FRU_CACHE_INVALID, "FRU_CACHE_INVALID", "the container changed under the cached view; refresh and retry"},
    {FRU_BAD_DATA, "FRU_BAD_DATA", "the EEPROM content is corrupt (bad section header or CRC)"},
    {FRU_READ_FAILED, "FRU_READ_FAILED", "the EEPROM could not be read"},
    {FRU_WRITE_FAILED, "FRU_WRITE_FAILED", "the EEPROM could not be written"},
    {FRU_SEGMENT_EXISTS, "FRU_SEGMENT_EXISTS", "the segment exists already"},
    {FRU_NO_SPACE, "FRU_NO_SPACE", "no space left in the EEPROM section or segment"},
    {FRU_BAD_ACCESS, "FRU_BAD_ACCESS", "the container daemon refused the access"},
    {FRU_BAD_PERMISSION, "FRU_BAD_PERMISSION", "permission denied: the section is write-protected"},
    {FRU_NOT_SUPPORTED, "FRU_NOT_SUPPORTED", "the operation is not supported"},
    {FRU_BUFFER_TOO_SMALL, "FRU_BUFFER_TOO_SMALL", "the record holds more entries than the caller's buffer"},
    {FRU_BAD_ITER_CTRL_INFO, "FRU_BAD_ITER_CTRL_INFO", "the record's ring control block is inconsistent"},
    {FRU_NO_SUCH_ENTRY, "FRU_NO_SUCH_ENTRY", "the record holds no such entry"},
};

const ResultCodeInfo* find(int code) {
    for (const ResultCodeInfo& info : kResultCodes)
        if (info.code == code) return &info;
    return nullptr;
}

} // namespace

std::string resultName(int code) {
    const ResultCodeInfo* info = find(code);
    return info ? info->name : "FRU_RESULT_" + std::to_string(code);
}

const char* resultMeaning(int code) {
    const ResultCodeInfo* info = find(code);
    return info ? info->meaning : "a result code the library does not define";
}

std::string resultLine(int code) {
    return resultName(code) + ": " + resultMeaning(code);
}

void reportFailure(std::ostream& err, int code, const std::string& context) {
    err << resultLine(code);
    if (!context.empty()) err << " (" << context << ")";
    err << "\n";
}
