/*
 * container_enumeration.h - a container's packet list as the daemon lists
 * it now (container_enumeration.cpp), its writable sections maintained
 * first when maintenance is on.
 *
 * Thread safety: the caller holds the container's slot lock; each
 * enumeration has its own proxy.
 */
#ifndef ORVANE_CONTAINER_ENUMERATION_H
#define ORVANE_CONTAINER_ENUMERATION_H

#include "Orvane.h"

namespace orvane {

/* The list (the caller owns it), or null when it could not be listed.
 * `lockBusy` tells whether the last attempt, with maintenance off, found
 * another process holding the container's maintenance lock past
 * kMaintenanceWaitMs and listed it as it stood (maintenance_mark.h). */
pktInfo* enumerateContainer(Orvane& o, ContainerInfo_t ci, bool& lockBusy);

} // namespace orvane

#endif
