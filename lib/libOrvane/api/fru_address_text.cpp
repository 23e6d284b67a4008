/* The text form of a FRU address (fru_address_text.h). */
#include "fru_address_text.h"

#include <cstdio>
#include <cstring>

#include "fru_location.h"

namespace {

// Converts a container address to and from its decimal "kind:index1:index2" text. Parsing moves
// one cursor through three fields and two separators, stops at the first mismatch and stores the
// address only once the whole text is used up. Formatting builds the text locally and copies it
// out only if it fits.
constexpr unsigned kLastKind = orvane::location::kFruKinds - 1;
constexpr unsigned kLastIndex = 255;
constexpr size_t kMaxDigits = 3;

/* One field of 1 to kMaxDigits decimal digits from `at`, up to `end` or the
 * separator; `at` moves past it. */
bool readField(const char*& at, const char* end, unsigned max, unsigned& value) {
    size_t digits = 0;
    value = 0;
    while (at != end && *at >= '0' && *at <= '9') {
        // Counted before the multiplication, so value stays at or below 999 and cannot overflow;
        // "0001" fails although its number is small.
        if (++digits > kMaxDigits)
            return false;
        value = value * 10 + unsigned(*at++ - '0');
    }
    return digits > 0 && value <= max;
}

bool readSeparator(const char*& at, const char* end) {
    if (at == end || *at != ':')
        return false;
    ++at;
    return true;
}

} // namespace

int orvaneParseAddress(const char* text, size_t length, ContainerInfo_t* ci) {
    if (text == nullptr || ci == nullptr)
        return FRU_INVALID_ARG;
    const char* at = text;
    const char* end = text + length;
    unsigned kind = 0, index1 = 0, index2 = 0;
    // The last test refuses trailing characters, so "0:1:0 " fails after three good fields.
    if (!readField(at, end, kLastKind, kind) || !readSeparator(at, end) || !readField(at, end, kLastIndex, index1) ||
        !readSeparator(at, end) || !readField(at, end, kLastIndex, index2) || at != end)
        return FRU_INVALID_ARG;
    *ci = ContainerInfo_t{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
    return FRU_SUCCESS;
}

int orvaneFormatAddress(ContainerInfo_t ci, char* out, size_t size) {
    if (out == nullptr)
        return FRU_INVALID_ARG;
    char text[ORVANE_ADDRESS_TEXT_BYTES];
    const int n = std::snprintf(text, sizeof text, "%u:%u:%u", unsigned(ci.kind), unsigned(ci.index1),
                                unsigned(ci.index2));
    // n leaves out the terminator: "0:1:0" gives 5 and needs a size of 6.
    if (n < 0 || size_t(n) >= size)
        return FRU_BUFFER_TOO_SMALL;
    std::memcpy(out, text, size_t(n) + 1);
    return FRU_SUCCESS;
}
