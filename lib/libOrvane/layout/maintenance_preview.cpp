/*
 * maintenance_preview.cpp - Orvane::getPendingMaintenance: what the layout
 * maintenance of a container's next enumeration would do, told without
 * doing it (container_layout.h).
 *
 * The answer comes from the decisions the maintenance itself takes, on the
 * same view of a section (maintained_section.h): an outdated "FD" is what
 * findOutdatedFD finds, the segments to add are segmentsToAdd's, the packets
 * to append planStandardPackets' (layout_steps.h), and the journal is read
 * as recovery reads it, with nothing renamed (MigrationJournal::inspect).
 * The sequence's order decides the action: a journal first, then each
 * writable section's "FD", then its layout (layout_maintenance.h).
 *
 * Not foreseen: a journal an earlier version left in its own folder (the
 * recovery adopts it first), and what a recovery then finds (another
 * board, a section written since): the action is then still "recover".
 *
 * Reads only; one proxy, the maintenance lock shared for at most its wait.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Orvane.h"
#include "container_layout.h"
#include "daemon_door.h"
#include "daemon_list.h"
#include "host_lock.h"
#include "layout_steps.h"
#include "maintained_section.h"
#include "maintenance_mark.h"
#include "migration_journal.h"
#include "migration_journals.h"
#include "orvane_internal.h"
#include "rewrite_journal.h"
#include "state_folder.h"

using namespace orvane;
using namespace orvane::maintenance;

namespace {

/* The 1.2 structure, the least a caller may pass: a later release adds its
 * members after `sections` and fills them only for callers whose size
 * covers them, so that a program built against 1.2 keeps working. */
constexpr size_t kPendingMaintenanceSize1_2 =
    offsetof(OrvanePendingMaintenance, sections) + sizeof(OrvanePendingMaintenance::sections);

/* The container's journal as recovery would find it: -1 for none, else
 * its OrvaneJournalState. */
int journalOutlook(unsigned address, bool& haveFolder) {
    StatePath folder;
    haveFolder = stateFolderOf(daemonDoor(), folder);
    if (!haveFolder)
        return -1;
    /* A rewrite's journal lies at the same name; recovery finishes it. */
    RewriteJournal rewrite;
    const RewriteJournal::Found found = rewrite.load(folder, address);
    if (found != RewriteJournal::Found::None)
        return found == RewriteJournal::Found::Loaded ? ORVANE_JOURNAL_PENDING : ORVANE_JOURNAL_DAMAGED;
    using Load = MigrationJournal::LoadResult;
    MigrationJournal journal;
    switch (journal.inspect(folder, address)) {
    case Load::Missing: return -1;
    case Load::Loaded: return ORVANE_JOURNAL_PENDING;
    case Load::Unreadable: return ORVANE_JOURNAL_UNREADABLE;
    case Load::SetAside:
    case Load::Untrusted: break;
    }
    return journal.setAsideReason() == SetAsideReason::Untrusted ? ORVANE_JOURNAL_UNTRUSTED : ORVANE_JOURNAL_DAMAGED;
}

class Preview {
public:
    Preview(Orvane& o, ContainerInfo_t ci) : _o(o), _ci(ci), _proxy(1, daemonDoor()) {}
    int run(OrvanePendingMaintenance& out);

private:
    template <class Entry>
    int mapped(int rc, const DaemonList<Entry>& list) {
        return list.failed == ListStep::Allocate ? int(FRU_READ_FAILED) : _o.mapQELDErr(rc);
    }
    int planSection(const section_entry_t& entry, uint32_t position, OrvaneSectionMaintenance& out);

    Orvane& _o;
    const ContainerInfo_t _ci;
    FRUContainerProxy _proxy;
};

/* One writable section as it stands: the outdated "FD" a migration takes,
 * the segments the additions add, and the packets each completion appends
 * (a segment still to be added gets every one it holds). */
int Preview::planSection(const section_entry_t& entry, uint32_t position, OrvaneSectionMaintenance& out) {
    Section section;
    section.handle = entry.handle;
    section.position = position;
    int rc = listSegments(_proxy, section.handle, section.segs);
    if (rc != 0)
        return mapped(rc, section.segs);
    out = OrvaneSectionMaintenance{};
    out.section = position;
    out.migrateFD = findOutdatedFD(section) >= 0 ? 1 : 0;
    out.missingSegments = segmentsToAdd(_ci, section, true);
    for (int s = 0; s < kStandardSegments; ++s)
        if ((out.missingSegments & (1u << s)) != 0)
            out.missingPackets[s] = uint32_t(requiredSlots(Seg(s), _ci.kind).to_ulong());
    for (int i = 0; i < section.segs.count; ++i) {
        const int seg = standardSegmentOf(section.segs[i].name);
        if (seg < 0 || isOutdatedFD(section.segs[i]))
            continue;
        const PacketPlan plan = planStandardPackets(_o, _proxy, _ci, section.segs[i].handle, Seg(seg));
        if (plan.rc != 0)
            return plan.failed == ListStep::Allocate ? int(FRU_READ_FAILED) : _o.mapQELDErr(plan.rc);
        out.missingPackets[seg] |= uint32_t(plan.missing.to_ulong());
    }
    return 0;
}

bool anythingMissing(const OrvaneSectionMaintenance& section) {
    uint32_t packets = 0;
    for (uint32_t bits : section.missingPackets)
        packets |= bits;
    return section.missingSegments != 0 || packets != 0;
}

int Preview::run(OrvanePendingMaintenance& out) {
    const unsigned address = OrvaneInternal::addressWord(_ci);
    HostLock lock;
    const HostLock::Attempt held = lock.acquireShared(daemonDoor(), address, kMaintenanceLock, kMaintenanceWaitMs);
    unsigned long long cntHdl = 0;
    int rc = _proxy.openContainer(address, cntHdl);
    if (rc != 0)
        return _o.mapQELDErr(rc);
    DaemonList<section_entry_t> sections;
    rc = listSections(_proxy, cntHdl, sections);
    if (rc != 0)
        return mapped(rc, sections);
    OrvanePendingMaintenance plan{};
    plan.size = out.size;
    bool migrate = false, layOut = false;
    for (int s = 0; s < sections.count; ++s) {
        if (sections[s].writeProtected != 0)
            continue;
        OrvaneSectionMaintenance section{};
        rc = planSection(sections[s], uint32_t(s), section);
        if (rc != 0)
            return rc;
        migrate = migrate || section.migrateFD != 0;
        layOut = layOut || anythingMissing(section);
        if (plan.writableSections < unsigned(ORVANE_PLANNED_SECTIONS))
            plan.sections[plan.writableSections] = section;
        ++plan.writableSections;
    }
    bool haveFolder = false;
    plan.journal = journalOutlook(address, haveFolder);
    plan.maintainedElsewhere = held == HostLock::Attempt::Busy ? 1 : 0;
    /* The enumeration maintains only a container with a writable section,
     * and only under its maintenance lock, which needs the state folder. */
    const bool blocked = !haveFolder || held == HostLock::Attempt::Unavailable ||
                         plan.journal == ORVANE_JOURNAL_UNREADABLE;
    if (plan.writableSections == 0)
        plan.action = ORVANE_MAINTENANCE_NONE;
    else if (blocked)
        plan.action = ORVANE_MAINTENANCE_BLOCKED;
    else if (plan.journal == ORVANE_JOURNAL_PENDING)
        plan.action = ORVANE_MAINTENANCE_RECOVER_JOURNAL;
    else
        plan.action = migrate ? ORVANE_MAINTENANCE_MIGRATE_FD : layOut ? ORVANE_MAINTENANCE_LAY_OUT
                                                                       : ORVANE_MAINTENANCE_NONE;
    std::memcpy(&out, &plan, std::min<size_t>(out.size, sizeof plan));
    return 0;
}

} // namespace

int Orvane::getPendingMaintenance(ContainerInfo_t ci, OrvanePendingMaintenance& out) {
    if (out.size < kPendingMaintenanceSize1_2 || OrvaneInternal::containerNumber(ci) < 0)
        return FRU_INVALID_ARG;
    Preview preview(*this, ci);
    return preview.run(out);
}
