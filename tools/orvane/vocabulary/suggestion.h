/*
 * suggestion.h - the word an operator probably meant: "sho" for "show",
 * "power-evnt" for "power-event", a location path with one index wrong.
 * A candidate is offered only when it is near (an edit or two, fewer for a
 * short word), so that a word unlike any gets no guess. Pure functions.
 */
#ifndef ORVANE_TOOL_SUGGESTION_H
#define ORVANE_TOOL_SUGGESTION_H

#include <string>
#include <vector>

/* The candidate nearest to word, or empty when none is near enough (or
 * word is one of them). Ties go to the first candidate. */
std::string nearestWord(const std::string& word, const std::vector<std::string>& candidates);

#endif
