/*
 * process_fork.cpp - what a fork does to the library's state, in one place.
 *
 * A child starts with the forking thread alone. The library's locks are of
 * two sorts, and each is made whole in the child its own way:
 *
 *  - Tables behind brief locks, which no holder keeps across a call of the
 *    daemon or a wait (first creation, the options, the lock files, the
 *    served records):
 *    held across the fork, so that the child finds each table whole, and
 *    released in parent and child alike.
 *  - Holds, kept for as long as a write, an enumeration or a caller's
 *    lockContainerUpdates lasts (the update locks, the slot locks, the bytes
 *    held in the lock files, the walks of cached lists): the child holds
 *    none of its parent's, as Orvane.h promises; it closes the parent's lock
 *    file descriptors (an open-file-description lock lives while any
 *    descriptor of it is open) and takes its own locks afresh, waiting, as
 *    any other process, for the parent's holders to let go.
 *
 * The client library's locks are its own affair: it must make its own
 * locks safe across a fork. None of the brief locks is held across a call
 * of it, so neither side's fork handlers wait for the other's.
 */
#include <pthread.h>

#include "host_lock.h"
#include "journal_served_records.h"
#include "library_options.h"
#include "list_guard.h"
#include "object_creation.h"
#include "orvane_internal.h"
#include "update_lock.h"

namespace {

void beforeFork() {
    orvane::holdCreationForFork();
    orvane::holdSettingsForFork();
    orvane::holdServedRecordsForFork();
    orvane::holdLockFilesForFork();
}

void inParent() {
    orvane::releaseLockFilesAfterFork();
    orvane::releaseServedRecordsAfterFork();
    orvane::releaseSettingsAfterFork();
    orvane::releaseCreationAfterFork();
}

void inChild() {
    inParent();
    orvane::forgetHostLocksInChild();
    orvane::forgetUpdateHoldsInChild();
    orvane::forgetSlotLocksInChild();
    orvane::forgetOtherWalksInChild();
}

struct ForkHandlers {
    ForkHandlers() { pthread_atfork(beforeFork, inParent, inChild); }
} gForkHandlers;

} // namespace
