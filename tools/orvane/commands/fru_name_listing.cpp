/* The FRU names the bash completion offers (orvane completion --frus). */
#include "commands.h"

#include <set>
#include <sstream>

#include "fru_name.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "store.h"

int runListFruNames(const std::string& store, Output& io) {
    std::ostringstream ignored; /* a missing store completes to nothing */
    Orvane* lib = openStore(io.context, store, false, ignored);
    if (!lib) return EXIT_FAILED;
    std::set<std::string> names;
    for (unsigned word : storeAddresses()) {
        ContainerInfo_t ci = containerInfoOf(word);
        names.insert(addressName(ci));
        names.insert(locationPath(*lib, ci));
    }
    for (const std::string& name : names) io.out << name << "\n";
    return EXIT_DONE;
}
