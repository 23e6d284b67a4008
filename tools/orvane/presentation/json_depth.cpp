/*
 * Counts brackets open outside strings and stops at the first one past limit.
 */
#include "json_depth.h"

bool jsonDepthWithin(const std::string& text, size_t limit) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[1]]" passes and "[[[" fails at its third bracket.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test keeps a stray closer from wrapping the unsigned count.
            --depth;
        }
    }
    return true;
}
