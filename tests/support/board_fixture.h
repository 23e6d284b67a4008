// A fixture over one FRU of the stand-in's chassis: installs its content,
// looks its manufacturing record up, and tells whether the library caches
// its packet list. The library's object outlives every test, so the board's
// cached list is dropped on installation and at the end of each test.
#ifndef BOARD_FIXTURE_H
#define BOARD_FIXTURE_H

#include "Orvane.h"
#include "orvane_internal.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

inline unsigned addressOf(ContainerInfo_t ci) { return qeld::address(ci.kind, ci.index1, ci.index2, ci.spare); }

class BoardFixture : public QeldFixture {
protected:
    explicit BoardFixture(ContainerInfo_t board) : orvane(*Orvane::createOrvane()), board(board) {}
    ~BoardFixture() override { orvane.refreshContainerCache(board); }

    void install(const qeld::Container& content) {
        qeld::putContainer(addressOf(board), content);
        orvane.refreshContainerCache(board);
    }
    int lookup() {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(board, "ManR", "SD", 0, handle);
    }
    bool cached() {
        unsigned short number = 0;
        return qeld::chassisContainerNum(addressOf(board), number) == 0 &&
               OrvaneInternal::cachedList(orvane, number) != nullptr;
    }

    Orvane& orvane;
    const ContainerInfo_t board;
};

#endif
