/*
 * result_codes.h - names and meanings of libOrvane's result codes, for the
 * one-line failure reports of the tool ("FRU_NO_SPACE: ...").
 * Constant data; safe from any thread.
 */
#ifndef ORVANE_TOOL_RESULT_CODES_H
#define ORVANE_TOOL_RESULT_CODES_H

#include <string>

/* The code's enumerator name; "FRU_RESULT_<n>" for a code the library does
 * not define. */
std::string resultName(int code);
const char* resultMeaning(int code);
/* "NAME: meaning". */
std::string resultLine(int code);

#endif
