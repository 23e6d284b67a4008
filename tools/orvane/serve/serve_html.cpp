#include "serve_html.h"

namespace {

const char* const kReplacement = "\xEF\xBF\xBD"; /* U+FFFD */

/* The length of the well-formed UTF-8 character at text[at] (2 to 4
 * bytes: no overlong form, no surrogate, nothing past U+10FFFF), or 0. */
size_t utf8Length(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    struct Form {
        unsigned char first, last; /* the lead bytes of the form */
        size_t length;
        unsigned char low, high; /* the range of the second byte */
    };
    /* Unicode's table of well-formed byte sequences. */
    static const Form kForms[] = {{0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
                                  {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
                                  {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
    for (const Form& form : kForms) {
        if (lead < form.first || lead > form.last) continue;
        if (at + form.length > text.size()) return 0;
        for (size_t i = 1; i < form.length; ++i) {
            const unsigned char byte = static_cast<unsigned char>(text[at + i]);
            if (byte < (i == 1 ? form.low : 0x80) || byte > (i == 1 ? form.high : 0xBF)) return 0;
        }
        return form.length;
    }
    return 0;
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
