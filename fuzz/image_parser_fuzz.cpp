// Feeds arbitrary bytes to the EEPROM image parser. It must never read
// outside the buffer (ASan), must answer 0 or one of its two codes, and an
// image it accepts must encode back to exactly the bytes it was given,
// except where the format allows another spelling of the same content.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "eeprom_image.h"
#include "qeld_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qeld::detail;
    EepromImage image;
    const int rc = decodeImage(data, size, image);
    if (rc != 0) {
        if (rc != QELD_BAD_SECTION_HDR && rc != QELD_BAD_CRC) std::abort();
        return 0;
    }
    std::vector<uint8_t> encoded;
    if (!encodeImage(image, encoded)) std::abort();
    EepromImage again;
    if (decodeImage(encoded.data(), encoded.size(), again) != 0) std::abort();
    std::vector<uint8_t> reencoded;
    if (!encodeImage(again, reencoded) || reencoded != encoded) std::abort();
    return 0;
}
