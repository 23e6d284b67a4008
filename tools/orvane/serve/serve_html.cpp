#include "serve_html.h"

namespace {

const char* const kReplacement = "\xEF\xBF\xBD"; /* U+FFFD */

/* The length of the well-formed UTF-8 character at text[at] (2 to 4
 * bytes: no overlong form, no surrogate, nothing past U+10FFFF), or 0. */
size_t utf8Length(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF; /* the allowed range of the second byte */
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned byte = static_cast<unsigned char>(text[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

} // namespace

std::string htmlEscape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        switch (c) {
        case '&': escaped += "&amp;"; continue;
        case '<': escaped += "&lt;"; continue;
        case '>': escaped += "&gt;"; continue;
        case '"': escaped += "&quot;"; continue;
        case '\'': escaped += "&#39;"; continue;
        default: break;
        }
        if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t') {
            escaped += char(c);
        } else if (const size_t length = c >= 0x80 ? utf8Length(text, at) : 0) {
            escaped.append(text, at, length);
            at += length - 1;
        } else {
            escaped += kReplacement;
        }
    }
    return escaped;
}
