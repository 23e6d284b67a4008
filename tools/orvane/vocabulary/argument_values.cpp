/*
 * Parses numbers, bytes and fixed-width blocks typed as text, and prints bytes as hex. Each parser
 * builds its result in a local variable and assigns the output at the end, so a refused text
 * leaves the caller's value alone. Two of them report with a bool; parseBlock returns a message,
 * empty on success.
 */
#include "argument_values.h"

#include <cctype>

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool accumulate(unsigned long long& value, unsigned digit, unsigned base, unsigned long long max) {
    // Tests before multiplying, so the product cannot pass max. With max 255 and base 10, 25
    // followed by 5 passes, as 250 / 10 is 25; 25 followed by 6 fails, as 249 / 10 is 24.
    if (value > (max - digit) / base) return false;
    value = value * base + digit;
    return true;
}

} // namespace

bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    // A bare "0x" is too short to count as hex and then fails on the x as a decimal digit.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    unsigned base = hex ? 16 : 10;
    unsigned long long parsed = 0;
    for (char c : digits) {
        int digit = hexDigitValue(c);
        // hexDigitValue knows a to f whatever the base, so the comparison with base is what
        // refuses "1a" as decimal.
        if (digit < 0 || unsigned(digit) >= base || !accumulate(parsed, unsigned(digit), base, max)) return false;
    }
    value = parsed;
    return true;
}

bool parseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string digits;
    std::string body = text;
    if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) body = body.substr(2);
    for (char c : body) {
        if (c == ' ' || c == ':') continue;
        if (hexDigitValue(c) < 0) return false;
        digits += c;
    }
    // Two digits make a byte, so an odd count is refused, as is text with no digits.
    if (digits.empty() || digits.size() % 2) return false;
    std::vector<uint8_t> parsed;
    // Separators are gone by now: 0A:1f has become 0A1f and gives the bytes 0x0A and 0x1F.
    for (size_t i = 0; i < digits.size(); i += 2)
        parsed.push_back(uint8_t(hexDigitValue(digits[i]) << 4 | hexDigitValue(digits[i + 1])));
    bytes = parsed;
    return true;
}

std::string parseBlock(const std::string& text, size_t width, std::vector<uint8_t>& bytes) {
    static const std::string kHexPrefix = "hex:";
    std::vector<uint8_t> parsed;
    if (text.compare(0, kHexPrefix.size(), kHexPrefix) == 0) {
        if (!parseHexBytes(text.substr(kHexPrefix.size()), parsed)) return "'" + text + "' is not hex:BYTES";
    } else {
        parsed.assign(text.begin(), text.end());
    }
    if (parsed.size() > width)
        return "'" + text + "' is " + std::to_string(parsed.size()) + " bytes; the block holds " +
               std::to_string(width);
    // Short input is filled up with zero bytes: AB in a block of 4 gives 41 42 00 00. Input of
    // exactly the width gets no terminating zero.
    parsed.resize(width, 0);
    bytes = parsed;
    return std::string();
}

std::string hexBytes(const uint8_t* bytes, size_t count, const char* separator) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // The separator goes before each byte but the first, so none trails at the end.
        if (i) text += separator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}
