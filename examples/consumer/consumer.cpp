// Reads the manufacturing record and appends a power event on several FRUs,
// one thread per FRU. Each FRU is named KIND:INDEX1:INDEX2 on the command
// line; the store is the one QELD_DOOR names.
#include <Orvane.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

bool parseFru(const char* text, ContainerInfo_t& ci) {
    unsigned kind, i1, i2;
    if (std::sscanf(text, "%u:%u:%u", &kind, &i1, &i2) != 3 || kind > 255 || i1 > 255 || i2 > 255) return false;
    ci = ContainerInfo_t{uint8_t(kind), uint8_t(i1), uint8_t(i2), 0};
    return true;
}

// 0 when the FRU answered, its manufacturing record was read and the
// appended power event reads back as the newest entry.
int exercise(Orvane* lib, ContainerInfo_t ci, uint32_t stamp) {
    bool present = false;
    int rc = lib->hasContainer(ci, present);
    if (rc != FRU_SUCCESS) return rc;
    man_rec man;
    if ((rc = lib->getManRec(ci, &man, sizeof man)) != FRU_SUCCESS) return rc;
    FruPowerEventRec event{stamp, 1};
    if ((rc = lib->updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY)) != FRU_SUCCESS) return rc;
    FruPowerEventRec newest{};
    if ((rc = lib->getPowerEventRec(ci, &newest, sizeof newest, -1)) != FRU_SUCCESS) return rc;
    return newest.eventWord == stamp && newest.eventByte == 1 ? FRU_SUCCESS : FRU_QELD_ERROR;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<ContainerInfo_t> frus;
    for (int i = 1; i < argc; ++i) {
        ContainerInfo_t ci;
        if (!parseFru(argv[i], ci)) {
            std::fprintf(stderr, "usage: %s KIND:INDEX1:INDEX2...\n", argv[0]);
            return 2;
        }
        frus.push_back(ci);
    }
    Orvane* lib = Orvane::createOrvane();
    if (!lib) return 1;

    std::vector<int> results(frus.size());
    std::vector<std::thread> threads;
    uint32_t stamp = uint32_t(std::time(nullptr));
    for (size_t i = 0; i < frus.size(); ++i)
        threads.emplace_back([&, i] { results[i] = exercise(lib, frus[i], stamp + uint32_t(i)); });
    for (auto& t : threads) t.join();

    int failures = 0;
    for (size_t i = 0; i < frus.size(); ++i) {
        char path[36] = "?";
        lib->getFRUPath(frus[i], path);
        std::printf("%-36s %s (%d)\n", path, results[i] == FRU_SUCCESS ? "ok" : "FAILED", results[i]);
        failures += results[i] != FRU_SUCCESS;
    }
    return failures == 0 ? 0 : 1;
}
