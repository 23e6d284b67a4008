/*
 * Picks the article by comparing the lowercased word with two lists of prefixes, and looks at the
 * first letter only when neither list matches.
 */
#include "indefinite_article.h"

#include <cctype>

namespace {

/* Spellings whose sound is not their first letter's. */
const char* const kVowelSoundedConsonants[] = {"hour", "honest", "honour", "heir"};
// Entries match as prefixes, so "use" also covers "user".
const char* const kConsonantSoundedVowels[] = {"uni", "use", "usi", "usu", "uti", "ure", "euro", "one", "once"};

bool startsWith(const std::string& lower, const char* prefix) {
    return lower.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

const char* indefiniteArticle(const std::string& word) {
    std::string lower;
    // The cast keeps tolower defined for bytes that are negative as char.
    for (char c : word) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* prefix : kVowelSoundedConsonants)
        if (startsWith(lower, prefix)) return "an";
    for (const char* prefix : kConsonantSoundedVowels)
        if (startsWith(lower, prefix)) return "a";
    // An empty word gets "a".
    return !lower.empty() && std::string("aeiou").find(lower[0]) != std::string::npos ? "an" : "a";
}

std::string withArticle(const std::string& word) {
    return std::string(indefiniteArticle(word)) + " " + word;
}
