/*
 * qeld_image_files.h - a file store's directory as the tests see it.
 *
 * FileStoreTest is the fixture of the file store tests: QELD_DOOR points at
 * a fresh directory, and otherView() names the same directory by another
 * path, which gives this process a second file store object with a cache of
 * its own: what it reads, it reads from disk, as another process would. The
 * helpers read and replace image files byte for byte and compute the
 * CRC-32 the format uses, independently of the stand-in.
 */
#ifndef QELD_TEST_IMAGE_FILES_H
#define QELD_TEST_IMAGE_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"
#include "qeld_store_kinds.h"

namespace qeld_test {

using Bytes = std::vector<uint8_t>;

/* CRC-32 (the polynomial of zlib's crc32), bit by bit. */
inline uint32_t crc32Of(const uint8_t* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline void putBigEndian32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

inline Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void replaceFile(const std::string& path, const Bytes& bytes) {
    const std::string temporary = path + ".test";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::filesystem::rename(temporary, path);
}

/* The one image file in directory whose name starts with the address's
 * numbers ("k08-03-00_"); empty when there is none. */
inline std::string imagePathOf(const std::string& directory, unsigned address) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "k%02u-%02u-%02u_", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".eeprom") return entry.path().string();
    }
    return {};
}

class FileStoreTest : public QeldFixture {
protected:
    const std::string& directory() const { return _door.path(); }
    /* The same directory under another name: a second store object. */
    std::string otherView() const { return directory() + "/."; }
    std::string imagePath(unsigned address) const { return imagePathOf(directory(), address); }

    /* Runs body with QELD_DOOR pointing at the other view. */
    template <class Body>
    void inOtherView(Body body) {
        const std::string other = otherView();
        const char* previous = QELD_DOOR;
        QELD_DOOR = other.c_str();
        body();
        QELD_DOOR = previous;
    }

private:
    DoorToScratch _door;
};

} // namespace qeld_test

#endif
