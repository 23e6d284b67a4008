// The process-wide object: creation, tag table, container resolution, cache
// refresh and daemon error mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "Orvane.h"
#include "orvane_internal.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace {

ContainerInfo_t container(uint8_t kind, uint8_t i1, uint8_t i2 = 0, uint8_t spare = 0) {
    return ContainerInfo_t{kind, i1, i2, spare};
}

class OrvaneObject : public QeldFixture {
protected:
    // createOrvane returns the same object in every test of the process, so a test that puts a
    // list into the cache has to leave the slot empty again.
    void SetUp() override {
        o = Orvane::createOrvane();
        ASSERT_NE(o, nullptr);
    }

    // Every address resolves to the number the test chose.
    static void mapEverythingTo(int rc, unsigned short number) {
        // Captured by value, because the mapping is called after this function has returned.
        qeld::setContainerNumMapping([rc, number](unsigned, unsigned short& out) {
            out = number;
            return rc;
        });
    }

    Orvane* o = nullptr;
};

// A plain TEST, since the fixture's SetUp would already have created the object. In the default
// order it runs ahead of the OrvaneObject tests, so these threads make the first calls.
TEST(OrvaneCreation, ConcurrentFirstCallsShareOneObject) {
    const int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<Orvane*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Every thread waits here until all 16 are running, which brings the calls close
            // together. Each then writes its own element of seen, read only after the joins, so
            // the vector needs no lock.
            while (!go.load())
                std::this_thread::yield();
            seen[t] = Orvane::createOrvane();
        });
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true);
    for (std::thread& th : threads)
        th.join();
    ASSERT_NE(seen[0], nullptr);
    for (Orvane* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(Orvane::createOrvane(), seen[0]);
}

TEST_F(OrvaneObject, TagTableHoldsSixCellsWithTemperatureShared) {
    struct {
        Orvane::DFRUPacket packet;
        std::vector<unsigned char> bytes;
    } const expected[] = {
        {Orvane::PKT_INSTALLATION, {0xF8, 0x00, 0x14, 0x4B}},
        {Orvane::PKT_POWER_EVENTS, {0xF8, 0x00, 0x10, 0xFE}},
        {Orvane::PKT_POWER_SUMMARY, {0xC0, 0x50}},
        {Orvane::PKT_TEMPERATURE_0, {0xF0, 0x00, 0xA0}},
        {Orvane::PKT_SOFT_ERRORS, {0xF8, 0x00, 0x11, 0x44}},
        {Orvane::PKT_ECO_CURRENT, {0xC0, 0x30}},
    };
    std::set<const tag_cell_t*> cells;
    for (const auto& e : expected) {
        SCOPED_TRACE(int(e.packet));
        const tag_cell_t* cell = OrvaneInternal::standardTag(*o, e.packet);
        ASSERT_NE(cell, nullptr);
        cells.insert(cell);
        // The rest stays zero and all 8 bytes are compared, so a cell must also be zero after its
        // tag.
        unsigned char want[8] = {};
        memcpy(want, e.bytes.data(), e.bytes.size());
        EXPECT_EQ(memcmp(cell->bytes, want, 8), 0);
    }
    // Six different addresses: no two of these packets may share a cell, while the temperature
    // packets below must share one.
    EXPECT_EQ(cells.size(), 6u);
    for (int p = Orvane::PKT_TEMPERATURE_1; p <= Orvane::PKT_TEMPERATURE_4; ++p)
        EXPECT_EQ(OrvaneInternal::standardTag(*o, Orvane::DFRUPacket(p)),
                  OrvaneInternal::standardTag(*o, Orvane::PKT_TEMPERATURE_0));
}

TEST_F(OrvaneObject, EverySlotStartsEmpty) {
    for (unsigned n = 0; n < MAX_CONTAINERS; ++n)
        ASSERT_EQ(OrvaneInternal::cachedList(*o, n), nullptr) << n;
}

TEST_F(OrvaneObject, AddressWordPutsKindInTheTopByte) {
    EXPECT_EQ(OrvaneInternal::addressWord(container(0x12, 0x34, 0x56, 0x78)), 0x12345678u);
    // A kind of 0x80 or more sets the top bit, so the word has to be built and compared as
    // unsigned.
    EXPECT_EQ(OrvaneInternal::addressWord(container(0xFF, 0, 0, 1)), 0xFF000001u);
}

TEST_F(OrvaneObject, ResolutionHandsTheWholeAddressToOneContainerNum) {
    std::vector<unsigned> asked;
    qeld::setContainerNumMapping([&asked](unsigned address, unsigned short& out) {
        asked.push_back(address);
        out = 5;
        return 0;
    });
    qeld::resetCalls();
    EXPECT_NE(OrvaneInternal::resolveSlot(*o, container(23, 0xAB, 0xCD, 0xEF)), nullptr);
    // The vector must hold exactly one address, with the spare byte included. A second question,
    // or an address cut short, would fail here.
    EXPECT_EQ(asked, std::vector<unsigned>{qeld::address(23, 0xAB, 0xCD, 0xEF)});
    EXPECT_EQ(qeld::calls(qeld::Op::ContainerNum), 1u);
}

TEST_F(OrvaneObject, ResolutionAcceptsNumbersBelowTheTableSize) {
    struct {
        int rc;
        unsigned short number;
        bool resolves;
    } const cases[] = {
        {0, 0, true}, {0, 922, true}, {0, 923, false}, {0, 65535, false}, {1, 0, false}, {-1, 5, false},
    };
    mapEverythingTo(0, 0);
    // Number 0 gives the start of the table, so slot - first below is the index that was chosen:
    // number 922 must give the slot 922 places on.
    OrvaneInternal::Slot* first = OrvaneInternal::resolveSlot(*o, container(1, 0));
    ASSERT_NE(first, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rc " << c.rc << " number " << c.number);
        mapEverythingTo(c.rc, c.number);
        OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(*o, container(1, 0));
        EXPECT_EQ(slot != nullptr, c.resolves);
        if (slot != nullptr) {
            EXPECT_EQ(slot - first, c.number);
        }
        // Refresh resolves the same address, and a container without a slot becomes
        // FRU_INVALID_ARG.
        EXPECT_EQ(o->refreshContainerCache(container(1, 0)), c.resolves ? FRU_SUCCESS : FRU_INVALID_ARG);
    }
}

TEST_F(OrvaneObject, ContainerNumFailureMakesRefreshInvalid) {
    mapEverythingTo(0, 7);
    // Only the first ContainerNum call fails. The same refresh succeeds right after it, so a
    // failed resolution is not remembered.
    qeld::injectFault(qeld::Op::ContainerNum, 1, QELD_BAD_ACCESS);
    EXPECT_EQ(o->refreshContainerCache(container(3, 1)), FRU_INVALID_ARG);
    EXPECT_EQ(o->refreshContainerCache(container(3, 1)), FRU_SUCCESS);
}

TEST_F(OrvaneObject, RefreshFreesTheCachedListAndIsRepeatable) {
    const unsigned short kNumber = 411;
    mapEverythingTo(0, kNumber);
    // Two nodes, so that freeing only the head would leave the tail to the leak checker. Once
    // cached they belong to the object, and the test must not delete them.
    pktInfo* tail = new pktInfo{};
    pktInfo* head = new pktInfo{};
    head->next = tail;
    OrvaneInternal::cacheList(*o, kNumber, head);
    // The nodes are freed here, or the leak checker reports them.
    EXPECT_EQ(o->refreshContainerCache(container(8, 3)), FRU_SUCCESS);
    EXPECT_EQ(OrvaneInternal::cachedList(*o, kNumber), nullptr);
    // The second refresh finds an empty slot and must succeed all the same.
    EXPECT_EQ(o->refreshContainerCache(container(8, 3)), FRU_SUCCESS);
    EXPECT_EQ(OrvaneInternal::cachedList(*o, kNumber), nullptr);
}

TEST_F(OrvaneObject, FreePacketsAcceptsNull) {
    o->freePackets(nullptr);
}

TEST_F(OrvaneObject, ConcurrentRefreshesOfNeighbouringContainers) {
    qeld::setContainerNumMapping([](unsigned address, unsigned short& out) {
        // Takes the second address byte as the container number, which is t % 4 here. Eight
        // threads thus share slots 0 to 3 in pairs, so both neighbouring slots and one slot used
        // by two threads are exercised.
        out = static_cast<unsigned short>(address >> 16 & 0xFF);
        return 0;
    });
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                if (o->refreshContainerCache(container(1, uint8_t(t % 4))) != FRU_SUCCESS)
                    failures.fetch_add(1);
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(OrvaneObject, MapsEveryDaemonCode) {
    struct {
        int qeld;
        int result;
    } const cases[] = {
        {QELD_SI_CACHE_IS_HOSED, FRU_CACHE_INVALID},      {QELD_BAD_SECTION_HDR, FRU_BAD_DATA},
        {QELD_BAD_CRC, FRU_BAD_DATA},                     {QELD_READ_SEEPROM_FAILED, FRU_READ_FAILED},
        {QELD_WRITE_SEEPROM_FAILED, FRU_WRITE_FAILED},    {QELD_SEGMENT_EXIST, FRU_SEGMENT_EXISTS},
        {QELD_NO_SPACE, FRU_NO_SPACE},                    {QELD_BAD_ACCESS, FRU_BAD_ACCESS},
        {QELD_BAD_PERMISSION, FRU_BAD_PERMISSION},        {QELD_NOT_SUPPORTED, FRU_NOT_SUPPORTED},
    };
    std::set<int> codes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qeld);
        EXPECT_EQ(o->mapQELDErr(c.qeld), c.result);
        codes.insert(c.qeld);
    }
    // The daemon's codes are variables, so no fixed number is sure to be free. The loop looks for
    // the smallest positive number that is not a code in either sign, and both signs must then
    // give the general error.
    int unknown = 1;
    while (codes.count(unknown) || codes.count(-unknown))
        ++unknown;
    EXPECT_EQ(o->mapQELDErr(unknown), FRU_QELD_ERROR);
    EXPECT_EQ(o->mapQELDErr(-unknown), FRU_QELD_ERROR);
}

// Restores a daemon constant however the test ends.
class ConstantOverride {
public:
    // The old value is saved in the initialiser list, before the body overwrites the constant. The
    // object keeps a reference, so the constant must outlive it.
    ConstantOverride(int& constant, int value) : _constant(constant), _saved(constant) { constant = value; }
    ~ConstantOverride() { _constant = _saved; }

private:
    int& _constant;
    int _saved;
};

// The constants can change while the program runs, so a table built once when the object is
// created would fail here.
TEST_F(OrvaneObject, MappingReadsTheConstantsAtCallTime) {
    const int original = QELD_NO_SPACE;
    const int moved = 0x5EED;
    // The rest of the test needs a value that no constant has yet, so it stops here if this one is
    // taken.
    ASSERT_EQ(o->mapQELDErr(moved), FRU_QELD_ERROR);
    {
        ConstantOverride noSpace(QELD_NO_SPACE, moved);
        EXPECT_EQ(o->mapQELDErr(moved), FRU_NO_SPACE);
        EXPECT_EQ(o->mapQELDErr(original), FRU_QELD_ERROR);
    }
    // The scope above has ended and put the constant back; the old code must map again at once.
    EXPECT_EQ(o->mapQELDErr(original), FRU_NO_SPACE);
    {
        // Equal constants: the first in the mapping's order wins.
        ConstantOverride notSupported(QELD_NOT_SUPPORTED, QELD_SI_CACHE_IS_HOSED);
        // Both constants now hold this value, and FRU_CACHE_INVALID shows that the stale-cache
        // code is compared before the not-supported one.
        EXPECT_EQ(o->mapQELDErr(QELD_SI_CACHE_IS_HOSED), FRU_CACHE_INVALID);
    }
}

} // namespace
