#include "backup_frus.h"

#include "fru_name.h"
#include "store.h"

std::string addressLabel(Orvane& lib, unsigned address) {
    ContainerInfo_t ci = containerInfoOf(address);
    return addressName(ci) + " (" + locationPath(lib, ci) + ")";
}

std::string fruCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " FRU" : " FRUs");
}

bool chooseAddresses(CommandContext& context, Orvane& lib, const std::vector<std::string>& names, std::vector<unsigned>& chosen,
                     std::ostream& err) {
    chosen.clear();
    if (names.empty()) {
        chosen = storeAddresses();
        return true;
    }
    for (const std::string& name : names) {
        ContainerInfo_t ci{};
        if (!resolveFru(context, lib, name, ci, err)) return false;
        chosen.push_back(addressWordOf(ci));
    }
    return true;
}
