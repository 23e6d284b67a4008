/*
 * chassis_listing.h - which FRUs the current store holds, learnt through the
 * client interface alone, as on any chassis: the addresses the daemon
 * numbers (the library's orvaneChassisAddresses, fru_kinds.h) whose
 * container answers FRUContainerProxy::openContainer. Nothing is
 * enumerated, so a listing triggers no layout maintenance.
 *
 * Single-threaded, like the tool. The numbering is learnt once per process
 * (it belongs to the chassis, not to a store); which containers answer is
 * asked on every call.
 */
#ifndef ORVANE_TOOL_CHASSIS_LISTING_H
#define ORVANE_TOOL_CHASSIS_LISTING_H

#include <vector>

#include "Orvane.h"

/* The address words of the containers that answer in the current store,
 * ascending; a damaged container answers too (its reads then fail). */
std::vector<unsigned> storeAddresses();
/* Every address word the chassis numbers, ascending, whether a container
 * answers there or not: where a FRU may stand. */
const std::vector<unsigned>& chassisAddresses();
/* Whether the chassis numbers ci and its container answers. */
bool storeHolds(ContainerInfo_t ci);

#endif
