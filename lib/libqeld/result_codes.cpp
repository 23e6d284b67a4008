/*
 * result_codes.cpp - the daemon's exported error codes and default door.
 *
 * The values are positive and far from every errno and from libOrvane's own
 * negative result codes, so a daemon code leaking through the library
 * unmapped is easy to recognise.
 */
#include "qeld_client.h"

const char* QELD_DOOR = "/var/run/qeld_door";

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
