/*
 * minimal_chassis.h - the second client library's own chassis: a fixed set
 * of addresses with the container numbers it gives them, and the container
 * each FRU holds before anyone writes to it (a write-protected section with
 * its manufacturing record in "SD", and an empty writable section that the
 * library lays out). Pure functions; safe from any thread.
 */
#ifndef MINIMAL_CHASSIS_H
#define MINIMAL_CHASSIS_H

#include "minimal_container.h"

namespace minimal {

/* 0 and the number of a chassis address, else -1. */
int containerNumber(unsigned address);
Container freshContainer(unsigned address);

} // namespace minimal

#endif
