#include "record_access.h"

#include "journal_served_records.h"

namespace orvane {

int readMarkedPayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, unsigned char* payload,
                      int size) {
    int length = -1;
    const int rc = readServedPayload(handle, payload, size, length) ? 0 : proxy.getPayload(handle, payload, size, length);
    if (rc != 0) return o.mapQELDErr(rc);
    /* The image format lets a payload differ from its tag's length: a short
     * one would leave buffer bytes unset, a long one is not this record. */
    return length == size ? int(FRU_SUCCESS) : int(FRU_BAD_DATA);
}

int writePayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, const unsigned char* payload,
                 unsigned size) {
    if (isServedHandle(handle))
        return FRU_BAD_PERMISSION; /* read from a journal: not in the EEPROM to be updated */
    unsigned long long newHandle = handle; /* the packet index keeps the handle it listed */
    const int rc = proxy.updatePayload(handle, payload, size, newHandle);
    return rc == 0 ? int(FRU_SUCCESS) : o.mapQELDErr(rc);
}

} // namespace orvane
