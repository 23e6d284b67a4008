/*
 * migration_states.cpp - the states a migration may leave (see migration_states.h).
 */
#include "migration_states.h"

#include "standard_layout.h"

namespace orvane {
namespace {

constexpr int kPayloadBytes = 2048; /* above every standard payload */

/* The two states: 0 the journal's copy, as placing writes it; 1 the fresh
 * template, which a copy whose control block fails its check becomes. */
JournalDigest stateOf(int segment, int slot, const unsigned char* journaled, int which) {
    unsigned char payload[kPayloadBytes];
    const Orvane::DFRUPacket pkt = Orvane::DFRUPacket(slot);
    buildStandardPayload(pkt, which == 0 ? journaled : nullptr, payload);
    const uint32_t length = standardPayloadLength(pkt);
    return JournalDigest{uint8_t(segment), uint8_t(slot), length, payloadDigest(payload, length)};
}

bool sameState(const JournalDigest& a, const JournalDigest& b) {
    return a.segment == b.segment && a.slot == b.slot && a.length == b.length && a.crc == b.crc;
}

} // namespace

bool addMigrationStates(MigrationJournal& journal, int segment, int slot, const unsigned char* journaled) {
    for (int which = 0; which < 2; ++which)
        if (!journal.addDigest(stateOf(segment, slot, journaled, which)))
            return false;
    return true;
}

bool leftByMigration(const MigrationJournal& journal, int segment, int slot, const unsigned char* journaled,
                     const unsigned char* payload, uint32_t length) {
    const JournalDigest found{uint8_t(segment), uint8_t(slot), length, payloadDigest(payload, length)};
    if (journal.hasDigest()) {
        for (int i = 0; i < journal.digestCount(); ++i)
            if (sameState(journal.digest(i), found))
                return true;
        return false;
    }
    for (int which = 0; which < 2; ++which)
        if (sameState(stateOf(segment, slot, journaled, which), found))
            return true;
    return false;
}

} // namespace orvane
