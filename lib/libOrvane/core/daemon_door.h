/*
 * daemon_door.h - the door of the container daemon the library talks to.
 *
 * It is the client library's QELD_DOOR, which a program may point at
 * another daemon between calls; the library reads it here alone, at each
 * call that opens a proxy, names a state folder or a lock, so that every
 * step of one call meets the daemon the call began with no more and no
 * less than the client library itself does.
 */
#ifndef ORVANE_DAEMON_DOOR_H
#define ORVANE_DAEMON_DOOR_H

#include "qeld_client.h"

namespace orvane {

/* Inline: a cached read opens its proxy with it, and pays no call. */
inline const char* daemonDoor() { return QELD_DOOR; }

} // namespace orvane

#endif
