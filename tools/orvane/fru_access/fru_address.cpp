/*
 * Converts a FRU's address between the ContainerInfo_t struct, the daemon's word and its text,
 * handing each conversion to the library's own helpers so that the tool keeps no second copy of
 * the rules.
 */
#include "fru_address.h"

#include "fru_address_text.h" /* the library's */
#include "fru_location.h"

unsigned addressWordOf(ContainerInfo_t ci) {
    return orvane::location::addressWord(ci.kind, ci.index1, ci.index2, ci.spare);
}

ContainerInfo_t containerInfoOf(unsigned word) {
    const orvane::location::Address a = orvane::location::addressOf(word);
    return ContainerInfo_t{a.kind, a.index1, a.index2, a.spare};
}

std::string addressName(ContainerInfo_t ci) {
    char text[ORVANE_ADDRESS_TEXT_BYTES] = {};
    orvaneFormatAddress(ci, text, sizeof text);
    return text;
}

bool parseAddressName(const std::string& text, ContainerInfo_t& ci) {
    return orvaneParseAddress(text.data(), text.size(), &ci) == FRU_SUCCESS;
}

std::string locationPath(Orvane& lib, ContainerInfo_t ci) {
    char path[64] = {};
    // The result code is checked first, so a failed lookup gives an empty string whatever the
    // buffer holds.
    if (lib.getFRUPath(ci, path) != FRU_SUCCESS) return std::string();
    return path;
}

std::string fruLabel(const std::string& path, ContainerInfo_t ci) {
    return path + " (" + addressName(ci) + ")";
}

std::string fruLabel(Orvane& lib, ContainerInfo_t ci) {
    return fruLabel(locationPath(lib, ci), ci);
}

bool inChassis(ContainerInfo_t ci) {
    ContainerNum numbers;
    // Required by calcContainerNum but not used: the return code alone answers the question.
    unsigned short number = 0;
    return numbers.calcContainerNum(addressWordOf(ci), number) == 0;
}
