// The address grammar under arbitrary bytes. Whatever the input, the parser
// must not read beyond it; an accepted text must be three fields of 1 to 3
// decimal digits within the ranges (checked by this file's own reading),
// and the address written back must read as the same address. A refused
// text leaves the output as it was. A violation aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fru_address_text.h"

namespace {

/* This file's own reading of the grammar: the fields' values, or false. */
bool wellFormed(const uint8_t* data, size_t size, unsigned (&values)[3]) {
    int field = 0;
    size_t digits = 0;
    values[0] = values[1] = values[2] = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == ':') {
            if (digits == 0 || ++field > 2) return false;
            digits = 0;
        } else if (data[i] >= '0' && data[i] <= '9') {
            if (++digits > 3) return false;
            values[field] = values[field] * 10 + unsigned(data[i] - '0');
        } else {
            return false;
        }
    }
    return field == 2 && digits > 0 && values[0] <= 23 && values[1] <= 255 && values[2] <= 255;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    /* A copy of exactly the input's length: ASan sees any read beyond it. */
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (text == nullptr) return 0;
    if (size) std::memcpy(text, data, size);
    const ContainerInfo_t before{0xA5, 0xA5, 0xA5, 0xA5};
    ContainerInfo_t ci = before;
    const int rc = orvaneParseAddress(text, size, &ci);
    unsigned values[3];
    const bool expected = wellFormed(data, size, values);
    if ((rc == FRU_SUCCESS) != expected) std::abort();
    if (rc != FRU_SUCCESS) {
        if (rc != FRU_INVALID_ARG || std::memcmp(&ci, &before, sizeof ci) != 0) std::abort();
    } else {
        if (ci.kind != values[0] || ci.index1 != values[1] || ci.index2 != values[2] || ci.spare != 0) std::abort();
        char written[ORVANE_ADDRESS_TEXT_BYTES];
        ContainerInfo_t back{};
        if (orvaneFormatAddress(ci, written, sizeof written) != FRU_SUCCESS ||
            orvaneParseAddress(written, std::strlen(written), &back) != FRU_SUCCESS ||
            std::memcmp(&back, &ci, sizeof ci) != 0 || std::strlen(written) > size)
            std::abort(); /* written without leading zeros: never longer than any spelling */
    }
    std::free(text);
    return 0;
}
