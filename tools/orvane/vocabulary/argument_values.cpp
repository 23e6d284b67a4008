/*
 * Turns the text of arguments into numbers, times and byte blocks, and formats times and bytes
 * back into text. The parsers build their result in a local and assign the output only on success,
 * so a refused argument leaves the caller's value as it was. parseTime tries parseUnsigned before
 * the date syntax, and parseBlock hands what follows its prefix to parseHexBytes.
 */
#include "argument_values.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <regex>

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool accumulate(unsigned long long& value, unsigned digit, unsigned base, unsigned long long max) {
    if (value > (max - digit) / base) return false;
    value = value * base + digit;
    return true;
}

/* Days from 1970-01-01 to a date of the proleptic Gregorian calendar. */
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of the counted year and shifts no later month.
    year -= month <= 2;
    // Subtracting 399 makes the division round down for negative years: January of year 0 counts
    // as year -1 and lands in era -1.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // March is month 0 here. For 2024-01-05 the year is 2023 and the month 10, so this is 1532 / 5
    // + 4 = 310; with era 5 the function returns 19727.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + (long long)dayOfEra - 719468;
}

unsigned daysInMonth(long long year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

bool parseTime(const std::string& text, unsigned long long max, unsigned long long& seconds) {
    // A bare run of digits such as 20240105 is taken as seconds, never as a date, since the date
    // syntax needs its hyphens.
    if (parseUnsigned(text, max, seconds)) return true;
    static const std::regex iso(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?(Z|([+-])([0-9]{2}):?([0-9]{2}))?)?");
    std::smatch part;
    if (!std::regex_match(text, part, iso)) return false;
    // Groups that did not match count as 0, so a date alone means midnight and a time without a
    // zone means UTC.
    auto number = [&](size_t i) { return part[i].matched ? std::stoll(part[i].str()) : 0LL; };
    const long long year = number(1), month = number(2), day = number(3), hour = number(4), minute = number(5),
                    second = number(6);
    // The month is checked first because daysInMonth indexes its table with it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, unsigned(month))) return false;
    if (hour > 23 || minute > 59 || second > 59 || number(9) > 23 || number(10) > 59) return false;
    long long at = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    const long long offset = number(9) * 3600 + number(10) * 60;
    // A zone ahead of UTC shows the later clock, so its offset is taken off: 10:30+01:00 becomes
    // 09:30 UTC.
    at -= part[8].str() == "-" ? -offset : offset;
    // The sign is tested before the cast, which would turn a negative time into a huge number.
    if (at < 0 || (unsigned long long)at > max) return false;
    seconds = (unsigned long long)at;
    return true;
}

std::string utcText(unsigned long long seconds) {
    const std::time_t at = std::time_t(seconds);
    std::tm parts{};
    char text[40];
    if (!gmtime_r(&at, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts)) return "";
    return text;
}

bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    unsigned base = hex ? 16 : 10;
    unsigned long long parsed = 0;
    for (char c : digits) {
        int digit = hexDigitValue(c);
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
        // Separators are dropped wherever they stand, even inside a byte: "F 8:00" gives F8 00.
        if (c == ' ' || c == ':') continue;
        if (hexDigitValue(c) < 0) return false;
        digits += c;
    }
    if (digits.empty() || digits.size() % 2) return false;
    std::vector<uint8_t> parsed;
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
    // Must come before the resize below, which would silently cut a long value short.
    if (parsed.size() > width)
        return "'" + text + "' is " + std::to_string(parsed.size()) + " bytes; the block holds " +
               std::to_string(width);
    parsed.resize(width, 0);
    bytes = parsed;
    return std::string();
}

std::string hexBytes(const uint8_t* bytes, size_t count, const char* separator) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += separator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}
