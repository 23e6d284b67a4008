/*
 * result_codes.cpp - the daemon's exported error codes and default door.
 *
 * The values are positive and far from every errno and from libOrvane's own
 * negative result codes, so a daemon code leaking through the library
 * unmapped is easy to recognise.
 *
 * The door starts as the environment's QELD_DOOR, so that a program can be
 * pointed at a file store without changing it; otherwise it is the built-in
 * name, which selects the in-memory store.
 */
#include <cstdlib>

#include "container_store.h"
#include "qeld_client.h"

namespace qeld {
namespace detail {

const char kBuiltInDoor[] = "/var/run/qeld_door";

namespace {

const char* initialDoor() {
    const char* fromEnvironment = std::getenv("QELD_DOOR");
    return fromEnvironment != nullptr ? fromEnvironment : kBuiltInDoor;
}

} // namespace
} // namespace detail
} // namespace qeld

const char* QELD_DOOR = qeld::detail::initialDoor();

int QELD_SI_CACHE_IS_HOSED = 1001;
int QELD_BAD_SECTION_HDR = 1002;
int QELD_BAD_CRC = 1003;
int QELD_READ_SEEPROM_FAILED = 1004;
int QELD_WRITE_SEEPROM_FAILED = 1005;
int QELD_SEGMENT_EXIST = 1006;
int QELD_NO_SPACE = 1007;
int QELD_BAD_ACCESS = 1008;
int QELD_BAD_PERMISSION = 1009;
int QELD_NOT_SUPPORTED = 1010;
