/*
 * container_rewrite.cpp - Orvane::rewriteWritableSections: a container's
 * writable sections given an image's content, journaled so that no kill
 * leaves the container with neither (section_rewrite.h holds the steps,
 * rewrite_journal.h the journal).
 *
 * In order, under the container's update lock, then (its cached list
 * dropped) its maintenance lock:
 *   1. the image is checked whole (checkSectionImage): nothing is written
 *      for an image the daemon would refuse part-way;
 *   2. a journal the container has is recovered first, by an enumeration;
 *      one that stays pending refuses the rewrite;
 *   3. the writable sections are read as found; when they equal the image,
 *      nothing is written;
 *   4. the journal of both is made durable;
 *   5. the sections are written and read back;
 *   6. a failure writes what was found back;
 *   7. the journal is removed once the sections read as one of the two;
 *      otherwise it stays for the next enumeration to finish.
 */
#include <cstring>

#include "Orvane.h"
#include "daemon_door.h"
#include "daemon_list.h"
#include "host_lock.h"
#include "layout_maintenance.h"
#include "orvane_internal.h"
#include "pending_journal_refusal.h"
#include "rewrite_journal.h"
#include "section_rewrite.h"
#include "state_folder.h"
#include "update_lock.h"

using namespace orvane;

namespace {

int rewriteUnderLocks(Orvane& o, ContainerInfo_t ci, const StatePath& folder, const OrvaneImageSection* image,
                      uint32_t count, const char*& failedCall) {
    const unsigned address = OrvaneInternal::addressWord(ci);
    FRUContainerProxy proxy(1, daemonDoor());
    unsigned long long cntHdl = 0;
    int rc = proxy.openContainer(address, cntHdl);
    if (rc != 0) {
        failedCall = "openContainer";
        return o.mapQELDErr(rc);
    }
    DaemonList<section_entry_t> sections;
    rc = listSections(proxy, cntHdl, sections);
    if (rc != 0) {
        failedCall = "getSections";
        return rc == kListNoMemory ? int(FRU_READ_FAILED) : o.mapQELDErr(rc);
    }
    WritableHandles writable = writableHandles(sections);
    if (writable.tooMany || writable.count != count)
        return FRU_INVALID_ARG;
    ByteSink found, wanted;
    rc = readWritableImage(o, proxy, writable, found, failedCall);
    if (rc != FRU_SUCCESS)
        return rc;
    encodeImage(image, count, wanted);
    if (wanted.failed())
        return FRU_READ_FAILED;
    if (found.size() == wanted.size() && std::memcmp(found.data(), wanted.data(), found.size()) == 0)
        return FRU_SUCCESS;
    unsigned char identity[kIdentityBytes];
    rc = readIdentity(o, proxy, sections, identity, failedCall);
    if (rc != FRU_SUCCESS)
        return rc;
    if (!RewriteJournal::write(folder, address, identity, kIdentityBytes, found, wanted)) {
        failedCall = "writing the journal";
        return FRU_WRITE_FAILED;
    }
    rc = writeWritableImage(o, proxy, writable, image, failedCall);
    if (rc != FRU_SUCCESS) {
        DecodedImage old;
        const char* ignored = nullptr;
        if (!old.decode(found.data(), found.size()) ||
            writeWritableImage(o, proxy, writable, old.sections(), ignored) != FRU_SUCCESS)
            return rc; /* the journal stays: the next enumeration finishes the rewrite */
    }
    RewriteJournal::remove(folder, address);
    return rc;
}

} // namespace

int Orvane::rewriteWritableSections(ContainerInfo_t ci, const OrvaneImageSection* sections, uint32_t count,
                                    const char*& failedCall) {
    failedCall = nullptr;
    OrvaneImageProblem problem{};
    problem.size = sizeof problem;
    if (sections == nullptr || OrvaneInternal::containerNumber(ci) < 0)
        return FRU_INVALID_ARG;
    int rc = checkSectionImage(sections, count, problem);
    if (rc != FRU_SUCCESS)
        return rc;
    const UpdateHold updates(ci);
    if (updates.result() != FRU_SUCCESS) {
        failedCall = "taking the FRU's update lock";
        return updates.result();
    }
    rc = refuseWhileJournalPending(*this, ci);
    if (rc != FRU_SUCCESS)
        return rc;
    /* The slot lock is taken before the maintenance lock, as an enumeration
     * takes them, never while holding it. */
    refreshContainerCache(ci);
    {
        HostLock maintenance;
        StatePath folder;
        if (!stateFolderOf(daemonDoor(), folder) ||
            !maintenance.acquire(daemonDoor(), OrvaneInternal::addressWord(ci), kMaintenanceLock)) {
            failedCall = "taking the FRU's maintenance lock";
            return maintenance.waitEnded() ? FRU_LOCK_TIMEOUT : FRU_BAD_PERMISSION;
        }
        rc = rewriteUnderLocks(*this, ci, folder, sections, count, failedCall);
    }
    refreshContainerCache(ci);
    return rc;
}
