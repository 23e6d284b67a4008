/*
 * indefinite_article.h - "a" or "an" before a word the tool puts into a
 * message at run time ("has an unreadable migration journal"), by how the
 * word is said, not how it is spelt: "an" before a vowel sound ("an
 * outdated", "an hour"), "a" before a consonant sound ("a user", "a
 * unique"). Pure functions.
 */
#ifndef ORVANE_TOOL_INDEFINITE_ARTICLE_H
#define ORVANE_TOOL_INDEFINITE_ARTICLE_H

#include <string>

/* "a" or "an" for `word` (lower or upper case). */
const char* indefiniteArticle(const std::string& word);

/* The article, a space and the word. */
std::string withArticle(const std::string& word);

#endif
