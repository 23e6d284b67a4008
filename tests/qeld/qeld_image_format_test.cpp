// The bytes of a file store's images: the byte table, tags stored as they
// are, and damaged images refused with a clear code while the rest of the
// store carries on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_image_files.h"

namespace {

using namespace qeld_test;

// Compares file store images with bytes built by hand and then damages them in known ways. One
// small container fixes the offsets used throughout: a 20-byte image header, a 55-byte section
// with one packet, and a 16-byte empty section. Tests store a container, read or replace its image
// file, and then ask the proxy, the control functions or a second view what they make of it.
// Header and sections carry separate checksums, so a damage meant to reach a later check has to
// repair the checksum in front of it. A change to the layout means changing the offsets, the
// expected bytes and the damage table together.
constexpr unsigned kAddress = qeld::address(8, 3);
constexpr unsigned kNeighbour = qeld::address(8, 4);
/* Where the first packet of the first section starts: image header,
 * section header and one segment entry. */
constexpr size_t kFirstPacket = 20 + 12 + 16;

/* A protected section with "SD" holding one 16-byte packet, and an empty writable section. */
qeld::Container smallContainer() {
    // The packet takes 23 bytes in the image: 1 for the tag byte count, 2 for the tag, 4 for the
    // payload length and 16 of payload.
    qeld::Packet packet = qeld::makePacket(192, 2, patternBytes(16, 3));
    qeld::Section sealed = writableSection(30, {segment("SD", 23, {packet})});
    sealed.writeProtected = true;
    return qeld::Container{{sealed, writableSection(4096)}};
}

qeld::Container oneTagContainer(const tag_cell_t& tag, size_t payloadLength) {
    qeld::Packet packet;
    packet.tag = tag;
    packet.payload = patternBytes(payloadLength, 5);
    return qeld::Container{{writableSection(4096, {segment("PE", 400, {packet})})}};
}

tag_cell_t cellOf(std::vector<uint8_t> bytes) {
    tag_cell_t cell{};
    // Bytes not listed stay zero and anything past the eighth is dropped, so {0xFF} gives a cell
    // of 0xFF and seven zeros.
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) cell.bytes[i] = bytes[i];
    return cell;
}

using ImageFormat = FileStoreTest;

TEST_F(ImageFormat, StoredBytesFollowTheByteTable) {
    qeld::putContainer(kAddress, smallContainer());
    const std::string path = imagePath(kAddress);
    EXPECT_EQ("k08-03-00_ex3-sb3.eeprom", std::filesystem::path(path).filename().string());
    const Bytes image = fileBytes(path);
    // Image header 20; first section 12 + 16 + 23 + 4 for its checksum = 55; empty section 12 + 4
    // = 16; 91 bytes in all.
    ASSERT_EQ(20u + 55u + 16u, image.size());

    Bytes expected = {'Q', 'E', 'E', 'P', 0x00, 0x01, 0x00, 0x02, 0x08, 0x03, 0x00, 0x00};
    // The test cannot know the generation beforehand, so these four bytes are taken from the
    // image. The header checksum computed below still covers them.
    expected.insert(expected.end(), image.begin() + 12, image.begin() + 16); /* the generation */
    // Appends four zero bytes as room for the checksum, which covers the 16 bytes before it and
    // not itself.
    expected.resize(20);
    putBigEndian32(expected, 16, crc32Of(expected.data(), 16));
    // Numbers are big-endian. The section length 0x37 is 55 and counts header and checksum; then
    // come the protection flag, a segment count of 1 and the capacity 0x1E = 30. The second row
    // starts the segment entry with its name and a packet count of 1, and the entry ends with the
    // length 0x17 = 23. The packet follows: 2 tag bytes, then the payload length 0x10.
    const Bytes section0Start = {0x00, 0x00, 0x00, 0x37, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1E,
                                 'S',  'D',  0x00, 0x01, 0x00, 0x00, 0x61, 0xB6, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x17, 0x02, 0xC0, 0x50, 0x00, 0x00, 0x00, 0x10};
    const size_t section0 = expected.size();
    expected.insert(expected.end(), section0Start.begin(), section0Start.end());
    const Bytes payload = patternBytes(16, 3);
    expected.insert(expected.end(), payload.begin(), payload.end());
    expected.resize(expected.size() + 4);
    // The checksum covers 51 bytes, the section's 55 without the checksum field itself.
    putBigEndian32(expected, expected.size() - 4, crc32Of(expected.data() + section0, 51));
    const size_t section1 = expected.size();
    const Bytes section1Start = {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
    expected.insert(expected.end(), section1Start.begin(), section1Start.end());
    expected.resize(expected.size() + 4);
    putBigEndian32(expected, expected.size() - 4, crc32Of(expected.data() + section1, 12));

    EXPECT_EQ(expected, image);
}

// In the shorter tags the second number and the length share bits: (3 << 3) | 5 gives 0x1D, and (2
// << 5) | 16 gives 0x50. The last two cells do not match a plain tag, so all 8 bytes must be kept
// or reading back would lose some.
TEST_F(ImageFormat, TagsAreStoredAsTheirBytesOddCellsWhole) {
    const struct {
        const char* what;
        tag_cell_t cell;
        size_t payload;
        Bytes stored; /* tag byte count, then the tag's bytes */
    } cases[] = {
        {"InstallationR, F", qeld::makeTag(248, 1, 1099), 1099, {0x04, 0xF8, 0x00, 0x14, 0x4B}},
        {"Power_SummaryR, C", qeld::makeTag(192, 2, 16), 16, {0x02, 0xC0, 0x50}},
        {"Temperature_HistoryR, E", qeld::makeTag(240, 1, 32), 32, {0x03, 0xF0, 0x00, 0xA0}},
        {"one byte, A", qeld::makeTag(0, 3, 5), 5, {0x01, 0x1D}},
        {"six bytes, G: bytes 2 and 3 are not stored", qeld::makeTag(252, 1, 3), 3,
         {0x06, 0xFC, 0x01, 0x00, 0x00, 0x00, 0x03}},
        {"undecodable: the whole cell", cellOf({0xFF}), 2, {0x08, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"stray byte beyond the tag: the whole cell", cellOf({0xC0, 0x50, 0, 0, 0, 0, 0, 0x01}), 16,
         {0x08, 0xC0, 0x50, 0, 0, 0, 0, 0, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qeld::Container content = oneTagContainer(c.cell, c.payload);
        qeld::putContainer(kAddress, content);
        const Bytes image = fileBytes(imagePath(kAddress));
        // The comparisons below index the tag and the four length bytes behind it, so a shorter
        // image has to stop the test here.
        ASSERT_GE(image.size(), kFirstPacket + c.stored.size() + 4);
        EXPECT_EQ(c.stored, Bytes(image.begin() + kFirstPacket, image.begin() + long(kFirstPacket + c.stored.size())));
        const size_t length = kFirstPacket + c.stored.size();
        // The payload length starts right after the tag, at an offset that moves with the tag's
        // size: 48 + 3 = 51 for a two-byte tag.
        EXPECT_EQ(c.payload, size_t(image[length]) << 24 | size_t(image[length + 1]) << 16 |
                                 size_t(image[length + 2]) << 8 | image[length + 3]);
        inOtherView([&] {
            qeld::Container fromDisk;
            // An ASSERT returns from the function it stands in, here only the lambda, so the loop
            // goes on with the next case.
            ASSERT_TRUE(qeld::readContainer(kAddress, fromDisk));
            EXPECT_TRUE(sameContent(content, fromDisk)) << describe(fromDisk);
        });
    }
}

/* A corruption of the small container's image and the code it must give. */
struct Damage {
    const char* what;
    // A function, so the code is fetched when a case is checked and not when the table is
    // initialised.
    int (*expected)();
    // A plain function pointer accepts only lambdas without captures, which is why the neighbour's
    // image is passed in as an argument.
    void (*apply)(Bytes& image, const Bytes& neighbour);
};

int badHeader() { return QELD_BAD_SECTION_HDR; }
int badCrc() { return QELD_BAD_CRC; }

/* Offsets within the small container's image. */
constexpr size_t kSection0 = 20, kSection1 = 20 + 55;

// Recomputes the checksum at offsets 71 to 74 over bytes 20 to 70. Call it after the damage, or
// the result is a bad checksum and the check behind it is never reached.
void fixSection0Crc(Bytes& image) {
    putBigEndian32(image, kSection1 - 4, crc32Of(image.data() + kSection0, 51));
}

// The expected codes also pin the order of the checks. Wrong magic and an unknown version leave
// the header checksum stale yet must give the header code, so both are tested before it. A section
// length is likewise judged before the section's checksum, which cannot be located without it.
const Damage kDamages[] = {
    {"empty file", badHeader, [](Bytes& image, const Bytes&) { image.clear(); }},
    {"shorter than a header", badHeader, [](Bytes& image, const Bytes&) { image.resize(19); }},
    {"cut inside a section", badHeader, [](Bytes& image, const Bytes&) { image.resize(40); }},
    {"last byte missing", badHeader, [](Bytes& image, const Bytes&) { image.pop_back(); }},
    {"a byte past the last section", badHeader, [](Bytes& image, const Bytes&) { image.push_back(0); }},
    {"larger than any image", badHeader, [](Bytes& image, const Bytes&) { image.resize(17u << 20); }},
    {"wrong magic", badHeader, [](Bytes& image, const Bytes&) { image[0] = 'X'; }},
    {"unknown format version", badHeader, [](Bytes& image, const Bytes&) { image[5] = 2; }},
    {"generation damaged", badCrc, [](Bytes& image, const Bytes&) { image[14] ^= 0x10; }},
    {"payload byte damaged", badCrc, [](Bytes& image, const Bytes&) { image[kFirstPacket + 10] ^= 0x01; }},
    {"section length past the file", badHeader,
     [](Bytes& image, const Bytes&) { putBigEndian32(image, kSection0, 0xFFFFFFFFu); }},
    {"section length below a header", badHeader, [](Bytes& image, const Bytes&) { putBigEndian32(image, kSection0, 8); }},
    {"more sections than the file holds, header checksum fixed", badHeader,
     [](Bytes& image, const Bytes&) {
         // Claims a third section although the file ends at byte 91 after the second.
         image[7] = 3;
         putBigEndian32(image, 16, crc32Of(image.data(), 16));
     }},
    {"segment table past the section, checksum fixed", badHeader,
     [](Bytes& image, const Bytes&) {
         // Sets the high byte of the segment count, turning 1 into 257. The entries alone would
         // need 257 * 16 = 4112 bytes in a section of 55.
         image[kSection0 + 6] = 0x01;
         fixSection0Crc(image);
     }},
    {"more packets than the section holds, checksum fixed", badHeader,
     [](Bytes& image, const Bytes&) {
         // The low byte of the packet count becomes 2, but the first packet already ends where the
         // section's checksum begins.
         image[kSection0 + 12 + 3] = 2;
         fixSection0Crc(image);
     }},
    {"payload length past the section, checksum fixed", badHeader,
     [](Bytes& image, const Bytes&) {
         // The length field follows the count byte and two tag bytes, hence the 3.
         putBigEndian32(image, kFirstPacket + 3, 0x7FFFFFFFu);
         fixSection0Crc(image);
     }},
    {"tag byte count that is not the tag's size, checksum fixed", badHeader,
     [](Bytes& image, const Bytes&) {
         // The tag's own bytes, starting with 0xC0, describe a two-byte tag, so a count of 5
         // contradicts them.
         image[kFirstPacket] = 5;
         fixSection0Crc(image);
     }},
    {"write protection neither 0 nor 1, checksum fixed", badHeader,
     [](Bytes& image, const Bytes&) {
         image[kSection0 + 4] = 2;
         fixSection0Crc(image);
     }},
    {"the image of another container", badHeader, [](Bytes& image, const Bytes& neighbour) { image = neighbour; }},
};

TEST_F(ImageFormat, DamagedImagesGiveAClearCodeAndTouchNothingElse) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        // Both containers are written anew for each damage, so one case cannot leak into the next,
        // and the handles are fetched while the image is still whole.
        qeld::putContainer(kAddress, smallContainer());
        qeld::putContainer(kNeighbour, fruContainer());
        FRUContainerProxy proxy(1, QELD_DOOR);
        const unsigned long long packet = packetHandle(proxy, kAddress, 0, 0, 0);
        const unsigned long long neighbourPacket = packetHandle(proxy, kNeighbour, 0, 0, 0);
        ASSERT_NE(0ull, packet);
        const Bytes neighbourImage = fileBytes(imagePath(kNeighbour));

        Bytes image = fileBytes(imagePath(kAddress));
        damage.apply(image, neighbourImage);
        replaceFile(imagePath(kAddress), image);

        unsigned long long cnt = 0;
        unsigned char buffer[200];
        int length = 0;
        EXPECT_EQ(damage.expected(), proxy.openContainer(kAddress, cnt));
        // A handle issued before the damage must report the same code as a new open, not data
        // remembered from the whole image.
        EXPECT_EQ(damage.expected(), proxy.getPayload(packet, buffer, sizeof buffer, length));
        qeld::Container ignored;
        EXPECT_FALSE(qeld::readContainer(kAddress, ignored));
        EXPECT_EQ(0, proxy.getPayload(neighbourPacket, buffer, sizeof buffer, length));
        EXPECT_EQ(kManRPayloadLength, unsigned(length));
        EXPECT_EQ(neighbourImage, fileBytes(imagePath(kNeighbour)));
        inOtherView([&] {
            FRUContainerProxy fresh(1, QELD_DOOR);
            unsigned long long other = 0;
            EXPECT_EQ(damage.expected(), fresh.openContainer(kAddress, other));
            EXPECT_EQ(0, fresh.openContainer(kNeighbour, other));
        });
    }
}

TEST_F(ImageFormat, ImageThatCannotBeReadIsAFailedRead) {
    qeld::putContainer(kAddress, smallContainer());
    FRUContainerProxy proxy(1, QELD_DOOR);
    const unsigned long long packet = packetHandle(proxy, kAddress, 0, 0, 0);
    const std::string path = imagePath(kAddress);
    std::filesystem::remove(path);
    // A directory in the image's place makes reading fail even for root, whom file permissions
    // would not stop.
    std::filesystem::create_directory(path);
    unsigned char buffer[16];
    int length = 0;
    EXPECT_EQ(QELD_READ_SEEPROM_FAILED, proxy.getPayload(packet, buffer, sizeof buffer, length));
    std::filesystem::remove(path);
    // With nothing at the path the container is gone, which is a stale handle and no longer a read
    // error.
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getPayload(packet, buffer, sizeof buffer, length))
        << "a removed image takes its handles along";
}

TEST_F(ImageFormat, RewrittenImageReplacesADamagedOne) {
    qeld::putContainer(kAddress, smallContainer());
    Bytes image = fileBytes(imagePath(kAddress));
    // Flips a byte of the payload length and leaves the checksum stale. The bad checksum must be
    // reported before the absurd length is looked at.
    image[kFirstPacket + 4] ^= 0xFF;
    replaceFile(imagePath(kAddress), image);
    FRUContainerProxy proxy(1, QELD_DOOR);
    unsigned long long cnt = 0;
    ASSERT_EQ(QELD_BAD_CRC, proxy.openContainer(kAddress, cnt));
    // Writing must not depend on the old image being readable, or a damaged container could never
    // be replaced.
    qeld::putContainer(kAddress, fruContainer());
    EXPECT_EQ(0, proxy.openContainer(kAddress, cnt));
    qeld::Container stored;
    ASSERT_TRUE(qeld::readContainer(kAddress, stored));
    EXPECT_TRUE(sameContent(fruContainer(), stored));
}

} // namespace
