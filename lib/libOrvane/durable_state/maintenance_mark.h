/*
 * maintenance_mark.h - which containers were last listed while another
 * process held their maintenance lock (Orvane::getMaintenanceInProgress).
 *
 * With maintenance off an enumeration waits for a container's maintenance
 * lock at most kMaintenanceWaitMs, so that no reader hangs behind a stopped
 * or slow maintainer; past that it lists the container as it stands and
 * marks it. The next enumeration of the container sets or clears the mark.
 *
 * Thread safety: any thread; one atomic flag per container number.
 */
#ifndef ORVANE_MAINTENANCE_MARK_H
#define ORVANE_MAINTENANCE_MARK_H

namespace orvane {

constexpr int kMaintenanceWaitMs = 200;

/* Set by the packet index after each enumeration of the container, from
 * what the enumeration found (enumerateContainer). */
void markMaintenanceInProgress(int containerNumber, bool inProgress);

} // namespace orvane

#endif
