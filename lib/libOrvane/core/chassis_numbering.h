/*
 * chassis_numbering.h - whether the daemon numbers an address, as every
 * listing of the chassis asks it (fru_kinds.h): a container number below
 * MAX_CONTAINERS, the containers the library can address. One daemon call;
 * safe from any thread as far as the caller's ContainerNum is.
 */
#ifndef ORVANE_CHASSIS_NUMBERING_H
#define ORVANE_CHASSIS_NUMBERING_H

#include "qeld_client.h"

namespace orvane {

bool numbered(ContainerNum& numbers, unsigned kind, unsigned index1, unsigned index2);

} // namespace orvane

#endif
