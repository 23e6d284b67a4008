/*
 * Turns containers into JSON and back, and moves that JSON to and from disk. Taking a snapshot
 * walks the addresses of an opened store, while reading an export checks format, version and
 * checksum before any FRU is decoded. Both fill a local map and assign it to the caller's only on
 * success. containerJson and containerFrom mirror each other and must change together. Writing
 * goes through a temporary file that replaces the target only once its content is synced.
 */
#include "chassis_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <zlib.h>

#include "argument_values.h"
#include "fru_name.h"
#include "record_tags.h"
#include "store.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const char* const kFormat = "orvane-export";
// The reader accepts exactly this number, so a change to the layout of the document needs a new
// one.
constexpr int kFormatVersion = 1;

std::string hexOf(const uint8_t* bytes, size_t count) {
    return hexBytes(bytes, count, "");
}

// An empty string stands for zero bytes and succeeds without reaching parseHexBytes, so an empty
// payload survives the round trip.
bool bytesOf(const json& text, std::vector<uint8_t>& bytes) {
    if (!text.is_string()) return false;
    const std::string hex = text.get<std::string>();
    bytes.clear();
    return hex.empty() || parseHexBytes(hex, bytes);
}

json packetJson(const qeld::Packet& packet) {
    return json{{"tag", hexOf(packet.tag.bytes, sizeof packet.tag.bytes)},
                {"payload", hexOf(packet.payload.data(), packet.payload.size())}};
}

bool packetFrom(const json& text, qeld::Packet& packet) {
    std::vector<uint8_t> tag;
    // The tag is a fixed array, so the length must match exactly before the memcpy below.
    if (!bytesOf(text.at("tag"), tag) || tag.size() != sizeof packet.tag.bytes) return false;
    std::memcpy(packet.tag.bytes, tag.data(), tag.size());
    return bytesOf(text.at("payload"), packet.payload);
}

// A missing key or a wrong JSON type throws from at() or get(), and readExportFile catches it. On
// failure the container may be half filled, so the caller must discard it.
bool containerFrom(const json& text, qeld::Container& container) {
    for (const json& sectionText : text.at("sections")) {
        qeld::Section section;
        section.writeProtected = sectionText.at("writeProtected").get<bool>();
        section.capacity = sectionText.at("capacity").get<uint32_t>();
        for (const json& segmentText : sectionText.at("segments")) {
            qeld::Segment segment;
            segment.name = segmentText.at("name").get<std::string>();
            segment.descriptor = segmentText.at("descriptor").get<uint32_t>();
            segment.offset = segmentText.at("offset").get<uint32_t>();
            segment.length = segmentText.at("length").get<uint32_t>();
            for (const json& packetText : segmentText.at("packets")) {
                qeld::Packet packet;
                if (!packetFrom(packetText, packet)) return false;
                segment.packets.push_back(packet);
            }
            section.segments.push_back(segment);
        }
        container.sections.push_back(section);
    }
    return true;
}

// The text is the compact dump, with object keys in sorted order, so a parsed list gives the same
// text as the list that was written, whatever the file's indentation.
std::string checksumOf(const json& frus) {
    const std::string canonical = frus.dump();
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(canonical.data()), uInt(canonical.size()));
    char text[16];
    // Eight upper-case digits with leading zeros, so 0x1A2B becomes "00001A2B". The reader
    // compares strings, so width and case matter.
    std::snprintf(text, sizeof text, "%08lX", crc & 0xFFFFFFFFul);
    return text;
}

json frusJson(const ChassisSnapshot& snapshot) {
    Orvane* lib = Orvane::createOrvane();
    json frus = json::array();
    for (const auto& entry : snapshot) {
        ContainerInfo_t ci = containerInfoOf(entry.first);
        json fru = containerJson(entry.second);
        fru["name"] = addressName(ci);
        // Informative only: the import finds the FRU by its name and does not read the path,
        // though the checksum covers it. It stays empty when there is no library instance.
        fru["path"] = lib ? locationPath(*lib, ci) : std::string();
        frus.push_back(fru);
    }
    return frus;
}

bool parseAddress(const json& fru, unsigned& address) {
    const std::string name = fru.at("name").get<std::string>();
    unsigned kind = 0, index1 = 0, index2 = 0;
    // Catches trailing text: "8:3:0" converts three fields and is accepted, "8:3:0x" converts four
    // and is refused. The limit of 255 keeps the narrowing casts below from changing a value.
    char end = 0;
    if (std::sscanf(name.c_str(), "%u:%u:%u%c", &kind, &index1, &index2, &end) != 3 || kind > 255 || index1 > 255 ||
        index2 > 255)
        return false;
    address = qeld::address(uint8_t(kind), uint8_t(index1), uint8_t(index2));
    return true;
}

bool syncAndClose(int fd) {
    bool synced = fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when the sync
    // failed.
    return close(fd) == 0 && synced;
}

// Makes the rename itself durable, as far as the folder can be opened. Failures are ignored
// because the file is already in place. An empty path means the current folder.
void syncFolder(const fs::path& dir) {
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

// Serves the export and also the comparison after an import, so a field left out here would be
// neither saved nor verified.
json containerJson(const qeld::Container& container) {
    json sections = json::array();
    for (const qeld::Section& section : container.sections) {
        json segments = json::array();
        for (const qeld::Segment& segment : section.segments) {
            json packets = json::array();
            for (const qeld::Packet& packet : segment.packets) packets.push_back(packetJson(packet));
            segments.push_back(json{{"name", segment.name}, {"descriptor", segment.descriptor},
                                    {"offset", segment.offset}, {"length", segment.length}, {"packets", packets}});
        }
        sections.push_back(
            json{{"writeProtected", section.writeProtected}, {"capacity", section.capacity}, {"segments", segments}});
    }
    return json{{"sections", sections}};
}

// The first matching packet in section, segment and packet order decides.
std::vector<uint8_t> identityOf(const qeld::Container& container) {
    for (const qeld::Section& section : container.sections)
        for (const qeld::Segment& segment : section.segments)
            for (const qeld::Packet& packet : segment.packets) {
                const char* record = recordNamedBy(packet.tag);
                if (record && std::strcmp(record, "ManR") == 0) return packet.payload;
            }
    return {};
}

bool snapshotOfStore(const std::string& dir, ChassisSnapshot& snapshot, std::ostream& err) {
    if (!openStore(dir, false, err)) return false;
    ChassisSnapshot taken;
    for (unsigned address : storeAddresses()) {
        if (!qeld::readContainer(address, taken[address])) {
            err << "orvane: the image of " << addressName(containerInfoOf(address)) << " in " << dir
                << " cannot be read\n";
            return false;
        }
    }
    snapshot = taken;
    return true;
}

bool readExportFile(const std::string& file, ChassisSnapshot& snapshot, std::ostream& err) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int cause = errno;
        err << "orvane: cannot read " << file << ": " << std::strerror(cause) << "\n";
        return false;
    }
    // With exceptions turned off, bad syntax yields a discarded value, which the next test
    // refuses.
    json document = json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object() || document.value("format", "") != kFormat) {
        err << "orvane: " << file << " is not an orvane export\n";
        return false;
    }
    if (document.value("formatVersion", 0) != kFormatVersion) {
        err << "orvane: " << file << " is an export of format version " << document.value("formatVersion", 0)
            << "; this orvane reads version " << kFormatVersion << "\n";
        return false;
    }
    // A missing list becomes null here and is refused as not being an array.
    const json& frus = document["frus"];
    if (!frus.is_array() || document.value("checksum", "") != checksumOf(frus)) {
        err << "orvane: " << file << " fails its checksum: it is damaged\n";
        return false;
    }
    // Decoded apart, so one malformed FRU rejects the whole file and leaves the caller's snapshot
    // alone.
    ChassisSnapshot read;
    try {
        for (const json& fru : frus) {
            unsigned address = 0;
            if (!parseAddress(fru, address) || !containerFrom(fru, read[address])) throw std::invalid_argument("fru");
        }
    } catch (const std::exception&) {
        err << "orvane: " << file << " holds a FRU that is not well formed\n";
        return false;
    }
    snapshot = read;
    return true;
}

bool writeExportFile(const std::string& file, const ChassisSnapshot& snapshot, std::ostream& err) {
    json frus = frusJson(snapshot);
    json document{{"format", kFormat}, {"formatVersion", kFormatVersion}, {"checksum", checksumOf(frus)},
                  {"frus", frus}};
    const std::string text = document.dump(1) + "\n";
    fs::path target(file);
    // Placed beside the target because rename cannot cross file systems: "out/a.json" gives
    // "out/.a.json.XXXXXX", whose last six characters mkstemp replaces.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        const int cause = errno;
        err << "orvane: cannot write " << file << ": " << std::strerror(cause) << "\n";
        return false;
    }
    // mkstemp creates the file for its owner alone; this lets others read the export.
    fchmod(fd, 0644);
    size_t written = 0;
    // write may take only part of the text, so the loop continues from the count so far and
    // retries when a signal interrupts it.
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    // Saved now, since the sync and close below may overwrite errno.
    const int cause = written < text.size() ? errno : 0;
    // The order matters: the descriptor is closed in every case, and the rename is reached only
    // after a complete, synced write. Until then an existing target keeps its old content.
    if (!syncAndClose(fd) || cause != 0 || rename(temporary.c_str(), file.c_str()) != 0) {
        const int why = cause ? cause : errno;
        unlink(temporary.c_str());
        err << "orvane: cannot write " << file << ": " << std::strerror(why ? why : EIO) << "\n";
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

bool snapshotOf(const std::string& source, ChassisSnapshot& snapshot, std::ostream& err) {
    std::error_code ec;
    // A path that does not exist is no directory either, so readExportFile reports it.
    if (fs::is_directory(source, ec)) return snapshotOfStore(source, snapshot, err);
    return readExportFile(source, snapshot, err);
}
