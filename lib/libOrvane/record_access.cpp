#include "record_access.h"

namespace orvane {

int readPayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, unsigned char* payload, int size) {
    int length = 0; /* the packet was found by a tag carrying its length: the payload fills the buffer */
    const int rc = proxy.getPayload(handle, payload, size, length);
    return rc == 0 ? int(FRU_SUCCESS) : o.mapQELDErr(rc);
}

int writePayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, const unsigned char* payload,
                 unsigned size) {
    unsigned long long newHandle = handle; /* the packet index keeps the handle it listed */
    const int rc = proxy.updatePayload(handle, payload, size, newHandle);
    return rc == 0 ? int(FRU_SUCCESS) : o.mapQELDErr(rc);
}

} // namespace orvane
