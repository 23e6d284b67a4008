/*
 * packet_index.h - a record's packet in its container's packet index
 * (packet_index.cpp): the cached list when there is one, else the list an
 * enumeration builds and caches.
 *
 * Thread safety: any thread (see packet_index.cpp).
 */
#ifndef ORVANE_PACKET_INDEX_H
#define ORVANE_PACKET_INDEX_H

#include "Orvane.h"
#include "record_catalogue.h"

namespace orvane {

/* getPacketHandle of a record given by number instead of by name: the same
 * results, without the name comparisons. */
int recordPacketHandle(Orvane& o, ContainerInfo_t ci, RecordName record, const char* segName, int instance,
                       unsigned long long& pktHdl);

} // namespace orvane

#endif
