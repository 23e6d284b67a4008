#include "fru_address.h"

#include "fru_location.h"

unsigned addressWordOf(ContainerInfo_t ci) {
    return orvane::location::addressWord(ci.kind, ci.index1, ci.index2, ci.spare);
}

ContainerInfo_t containerInfoOf(unsigned word) {
    const orvane::location::Address a = orvane::location::addressOf(word);
    return ContainerInfo_t{a.kind, a.index1, a.index2, a.spare};
}

std::string addressName(ContainerInfo_t ci) {
    return std::to_string(ci.kind) + ":" + std::to_string(ci.index1) + ":" + std::to_string(ci.index2);
}

std::string locationPath(Orvane& lib, ContainerInfo_t ci) {
    char path[64] = {};
    if (lib.getFRUPath(ci, path) != FRU_SUCCESS) return std::string();
    return path;
}

bool inChassis(ContainerInfo_t ci) {
    ContainerNum numbers;
    unsigned short number = 0;
    return numbers.calcContainerNum(addressWordOf(ci), number) == 0;
}
