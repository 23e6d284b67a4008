/*
 * step_result.h - what one step of layout maintenance came to, as the one
 * value the sequence carries up: how it ended, and for a failure the
 * library's result code, the daemon's own code and the call that gave it.
 *
 * How a step ended is never read from a number: a daemon whose codes are
 * small integers cannot pass for "leave the container as it stands" or
 * "the migration cannot be finished". Only the daemon's cache code (or the
 * library's FRU_CACHE_INVALID) means that the layout changed under the
 * sequence.
 *
 * Plain values; any thread.
 */
#ifndef ORVANE_STEP_RESULT_H
#define ORVANE_STEP_RESULT_H

#include <cstdint>

#include "Orvane.h"

namespace orvane {
namespace maintenance {

enum class Outcome : uint8_t {
    Done,
    Failed,        /* a call failed; the container keeps its records where they are */
    LayoutChanged, /* the enumeration starts again */
    /* A journal stays pending (unreadable, untrusted and not movable,
     * writers busy, or a recovery step failed): the container is left as it
     * stands, with no layout, migration or fresh record, until its next
     * enumeration. */
    LeftAsItStands,
    /* A migration could neither finish nor be rolled back: its journal
     * stays, and the container is listed as it stands, with no further
     * write, until its next enumeration. */
    Unfinishable,
};

/* The call a failure came from. */
enum class Call : uint8_t {
    None, List, ReadPayload, AddSegment, DeleteSegment, AppendPacket, UpdatePayload, WriteJournal, Allocate, Check
};

struct StepResult {
    Outcome outcome = Outcome::Done;
    int result = FRU_SUCCESS; /* the library's result code of a failure */
    int daemonCode = 0;       /* the daemon's code, when a daemon call failed */
    Call call = Call::None;

    bool done() const { return outcome == Outcome::Done; }
    bool layoutChanged() const { return outcome == Outcome::LayoutChanged; }
    /* As the exported layout members return it: the daemon's code where
     * they pass it on, else the result code. */
    int code() const { return daemonCode != 0 ? daemonCode : result; }
};

/* A daemon call's code (0, or a failure; kListNoMemory an allocation's). */
StepResult fromDaemon(int rc, Call call);
/* A library step's result code. */
StepResult fromResult(int result, Call call);
/* An exported step's int, which passes some daemon codes on unchanged. */
StepResult fromMember(int rc, Call call);
StepResult endedAs(Outcome outcome);

} // namespace maintenance
} // namespace orvane

#endif
