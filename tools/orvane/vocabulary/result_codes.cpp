#include "result_codes.h"

#include "fru_results.h" /* the library's */

/* The library names and explains its codes (fru_results.h);
 * the tool adds its spelling of a code the library does not define. */

std::string resultName(int code) {
    const char* name = orvaneResultName(code);
    return name ? name : "FRU_RESULT_" + std::to_string(code);
}

const char* resultMeaning(int code) {
    const char* meaning = orvaneResultMeaning(code);
    return meaning ? meaning : "a result code the library does not define";
}

std::string resultLine(int code) {
    return resultName(code) + ": " + resultMeaning(code);
}
