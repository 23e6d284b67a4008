#include "chassis_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "argument_values.h"
#include "failure_report.h"
#include "fru_name.h"
#include "json_depth.h"
#include "result_codes.h"
#include "store.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const char* const kFormat = "orvane-export";
constexpr int kFormatVersion = 2;
constexpr int kOldestFormatVersion = 1;
/* An export nests FRU, section, segment, packet: a few levels. Deeper text
 * is no export, and is refused before it is parsed (a parse that deep
 * would exhaust the stack). */
constexpr size_t kExportDepthLimit = 16;

std::string hexOf(const uint8_t* bytes, size_t count) {
    return hexBytes(bytes, count, "");
}

bool bytesOf(const json& text, std::vector<uint8_t>& bytes) {
    if (!text.is_string()) return false;
    const std::string hex = text.get<std::string>();
    bytes.clear();
    // An empty string is a valid value of no bytes, as an empty payload is written, and is
    // accepted without calling the parser.
    return hex.empty() || parseHexBytes(hex, bytes);
}

json packetJson(const PacketCopy& packet) {
    return json{{"tag", hexOf(packet.tag.bytes, sizeof packet.tag.bytes)},
                {"payload", hexOf(packet.payload.data(), packet.payload.size())}};
}

bool packetFrom(const json& text, PacketCopy& packet) {
    std::vector<uint8_t> tag;
    // The size must match exactly before the copy below, which fills the fixed tag array with as
    // many bytes as were parsed.
    if (!bytesOf(text.at("tag"), tag) || tag.size() != sizeof packet.tag.bytes) return false;
    std::memcpy(packet.tag.bytes, tag.data(), tag.size());
    return bytesOf(text.at("payload"), packet.payload);
}

/* A segment field as the daemon holds it: a 32-bit unsigned number. A
 * conversion would take -1 for 4294967295, and 1.5 for 1. */
uint32_t segmentField(const json& segment, const char* field) {
    const json& value = segment.at(field);
    if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
        throw std::invalid_argument(std::string("a segment ") + field + " of " + value.dump() +
                                    ", which is no number from 0 to 4294967295");
    return value.get<uint32_t>();
}

bool segmentFrom(const json& text, SegmentCopy& segment) {
    segment.name = text.at("name").get<std::string>();
    segment.descriptor = segmentField(text, "descriptor");
    segment.offset = segmentField(text, "offset");
    segment.length = segmentField(text, "length");
    for (const json& packetText : text.at("packets")) {
        segment.packets.emplace_back();
        if (!packetFrom(packetText, segment.packets.back())) return false;
    }
    return true;
}

/* Version 1 files also carry each section's capacity, which no client
 * library reports and a restore cannot set: it is not read. */
bool fruFrom(const json& text, FruCopy& copy) {
    for (const json& sectionText : text.at("sections")) {
        SectionCopy section;
        section.writeProtected = sectionText.at("writeProtected").get<bool>();
        for (const json& segmentText : sectionText.at("segments")) {
            section.segments.emplace_back();
            if (!segmentFrom(segmentText, section.segments.back())) return false;
        }
        copy.sections.push_back(section);
    }
    if (text.contains("unreadable")) {
        copy.failure = text.at("unreadable").at("result").get<int>();
        copy.failedCall = text.at("unreadable").at("call").get<std::string>();
        // An "unreadable" object must name a failure; with a success code it would contradict
        // itself, so the FRU is refused.
        if (copy.failure == FRU_SUCCESS) return false;
    }
    return true;
}

json fruCopyJson(const FruCopy& copy) {
    json sections = json::array();
    for (const SectionCopy& section : copy.sections) {
        json segments = json::array();
        for (const SegmentCopy& segment : section.segments) {
            json packets = json::array();
            for (const PacketCopy& packet : segment.packets) packets.push_back(packetJson(packet));
            segments.push_back(json{{"name", segment.name}, {"descriptor", segment.descriptor},
                                    {"offset", segment.offset}, {"length", segment.length}, {"packets", packets}});
        }
        sections.push_back(json{{"writeProtected", section.writeProtected}, {"segments", segments}});
    }
    json fru{{"sections", sections}};
    // The code name is written for people reading the file; fruFrom takes back only the result
    // number and the call.
    if (!copy.whole())
        fru["unreadable"] = json{{"result", copy.failure}, {"code", resultName(copy.failure)}, {"call", copy.failedCall}};
    return fru;
}

json frusJson(const ChassisSnapshot& snapshot) {
    Orvane* lib = Orvane::createOrvane();
    json frus = json::array();
    // The map iterates in ascending address order, so equal snapshots list their FRUs in the same
    // order.
    for (const auto& entry : snapshot) {
        ContainerInfo_t ci = containerInfoOf(entry.first);
        json fru = fruCopyJson(entry.second);
        fru["name"] = addressName(ci);
        // Without a library object the path is left empty. Reading an export does not use it,
        // since the address comes from the name.
        fru["path"] = lib ? locationPath(*lib, ci) : std::string();
        frus.push_back(fru);
    }
    return frus;
}

bool parseAddress(const json& fru, unsigned& address) {
    const std::string name = fru.at("name").get<std::string>();
    std::vector<ContainerInfo_t> named = addressesNamedBy(name);
    if (name.empty() || name[0] == '/' || named.size() != 1) return false;
    address = addressWordOf(named.front());
    return true;
}

bool syncAndClose(int fd) {
    bool synced = fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when fsync
    // failed.
    return close(fd) == 0 && synced;
}

void syncFolder(const fs::path& dir) {
    // A bare file name has an empty parent path, which stands for the current directory.
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

/* No export comes near this: a sample chassis's 46 FRUs take 124 kB, and
 * the 923 containers the library can address, each of that size, 2.5 MB.
 * Anything longer is not read (a device or a stray file would otherwise
 * be read without end). */
constexpr size_t kLongestExport = 64u << 20;

/* A file that cannot be read or written, or is no export: false, reported. */
bool fileFailure(CommandContext& context, std::ostream& err, const std::string& file, const std::string& message) {
    reportFailure(context, err, toolFailure(ToolFailure::File, message, file));
    return false;
}

bool tooLongForAnExport(CommandContext& context, const std::string& file, std::ostream& err) {
    return fileFailure(context, err, file,
                       file + " is longer than an export is (over " + std::to_string(kLongestExport >> 20) +
                           " MiB): it is not an orvane export");
}

bool readWholeFile(CommandContext& context, const std::string& file, std::string& text, std::ostream& err) {
    /* A regular file says its length; a device or a pipe is read up to
     * the bound, into room taken once (untouched pages cost nothing). */
    struct stat info {};
    const bool regular = stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && size_t(info.st_size) > kLongestExport) return tooLongForAnExport(context, file, err);
    std::ifstream in(file, std::ios::binary);
    std::string all;
    char chunk[65536];
    if (in) all.reserve((regular ? size_t(info.st_size) : kLongestExport) + sizeof chunk);
    while (in && all.size() <= kLongestExport) {
        in.read(chunk, sizeof chunk);
        all.append(chunk, size_t(in.gcount()));
    }
    if (in.bad() || (!in.eof() && all.size() <= kLongestExport) || !in.is_open()) {
        const int cause = errno;
        return fileFailure(context, err, file, "cannot read " + file + ": " + std::strerror(cause ? cause : EIO));
    }
    if (all.size() > kLongestExport) return tooLongForAnExport(context, file, err);
    text.swap(all);
    return true;
}

/* The FRU list of a parsed document; false, with the reason, if none. */
bool checkedFrus(CommandContext& context, const std::string& file, const json& document, std::ostream& err) {
    if (document.is_discarded() || !document.is_object() || document.value("format", "") != kFormat) {
        return fileFailure(context, err, file, file + " is not an orvane export");
    }
    const json version = document.value("formatVersion", json(0));
    if (!version.is_number_integer() || version.get<int>() < kOldestFormatVersion ||
        version.get<int>() > kFormatVersion) {
        return fileFailure(context, err, file,
                           file + " is an export of format version " + version.dump() + "; this orvane reads versions " +
                               std::to_string(kOldestFormatVersion) + " to " + std::to_string(kFormatVersion));
    }
    const json& frus = document["frus"];
    if (!frus.is_array() || document.value("checksum", "") != exportChecksum(frus)) {
        return fileFailure(context, err, file, file + " fails its checksum: it is damaged");
    }
    return true;
}

} // namespace

std::string exportChecksum(const json& frus) {
    // The checksum covers the compact text of the parsed list, not the bytes in the file. The
    // indentation writeExportFile adds therefore does not affect it, and a reader gets the same
    // text by dumping what it parsed.
    const std::string canonical = frus.dump();
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(canonical.data()), uInt(canonical.size()));
    char text[16];
    // Padded to eight uppercase digits, so a CRC of 0x1A2B is stored as "00001A2B".
    std::snprintf(text, sizeof text, "%08lX", crc & 0xFFFFFFFFul);
    return text;
}

bool snapshotOfStore(CommandContext& context, const std::string& dir, ChassisSnapshot& snapshot, std::ostream& err) {
    Orvane* lib = openStore(context, dir, false, err);
    if (!lib) return false;
    ChassisSnapshot taken;
    for (unsigned address : storeAddresses()) taken[address] = readFruCopy(*lib, containerInfoOf(address));
    snapshot = taken;
    return true;
}

bool readExportFile(CommandContext& context, const std::string& file, ChassisSnapshot& snapshot, std::ostream& err) {
    std::string text;
    if (!readWholeFile(context, file, text, err)) return false;
    if (!jsonDepthWithin(text, kExportDepthLimit)) {
        return fileFailure(context, err, file, file + " is nested deeper than an export is: it is not an orvane export");
    }
    json document = json::parse(text, nullptr, false);
    if (!checkedFrus(context, file, document, err)) return false;
    ChassisSnapshot read;
    try {
        for (const json& fru : document["frus"]) {
            unsigned address = 0;
            if (!parseAddress(fru, address)) throw std::invalid_argument("fru");
            if (read.count(address)) {
                return fileFailure(context, err, file,
                                   file + " holds FRU " + addressName(containerInfoOf(address)) + " more than once");
            }
            if (!fruFrom(fru, read[address])) throw std::invalid_argument("fru");
        }
    } catch (const std::invalid_argument& malformed) {
        return fileFailure(context, err, file,
                           file + " holds a FRU that is not well formed" +
                               (std::strcmp(malformed.what(), "fru") == 0 ? std::string() : std::string(": ") + malformed.what()));
    } catch (const std::exception&) {
        return fileFailure(context, err, file, file + " holds a FRU that is not well formed");
    }
    snapshot = read;
    return true;
}

std::string exportText(const ChassisSnapshot& snapshot, const ExportSource& source) {
    json frus = frusJson(snapshot);
    /* Outside the checksum, and read by no import: a note of where the file
     * came from, which older versions of the tool pass over. */
    json from{{"at", source.at}, {"store", source.store}, {"door", source.door}, {"tool", source.tool},
              {"library", source.library}};
    json document{{"format", kFormat}, {"formatVersion", kFormatVersion}, {"exported", from},
                  {"checksum", exportChecksum(frus)}, {"frus", frus}};
    return document.dump(1) + "\n";
}

std::string exportTargetProblem(const std::string& file, bool replace) {
    struct stat target {};
    if (stat(file.c_str(), &target) != 0) {
        struct stat link {};
        /* A dangling symbolic link is replaced by the file, never followed. */
        if (lstat(file.c_str(), &link) == 0 && !replace) return file + " exists; orvane export --force replaces it";
        return std::string();
    }
    /* Only a regular file is replaced, by a rename: a device, a FIFO or a
     * folder named here is refused, --force or not (a rename would put a
     * file where a device node stood). Standard output is -o -. */
    if (!S_ISREG(target.st_mode)) {
        const char* what = S_ISDIR(target.st_mode)    ? "a folder"
                           : S_ISCHR(target.st_mode)  ? "a character device"
                           : S_ISBLK(target.st_mode)  ? "a block device"
                           : S_ISFIFO(target.st_mode) ? "a FIFO"
                           : S_ISSOCK(target.st_mode) ? "a socket"
                                                      : "not a regular file";
        return file + " is " + what + ": export writes a regular file, or standard output with -o -";
    }
    if (!replace) return file + " exists; orvane export --force replaces it";
    return std::string();
}

bool writeExportFile(CommandContext& context, const std::string& file, const std::string& text, bool replace, std::ostream& err) {
    const std::string problem = exportTargetProblem(file, replace);
    if (!problem.empty()) {
        return fileFailure(context, err, file, problem);
    }
    fs::path target(file);
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        const int cause = errno;
        return fileFailure(context, err, file, "cannot write " + file + ": " + std::strerror(cause));
    }
    fchmod(fd, 0644);
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    const int cause = written < text.size() ? errno : 0;
    const bool synced = syncAndClose(fd);
    /* Without --force an existing file is never replaced, even one made
     * while this export was written: link, unlike rename, refuses it. */
    const bool placed = cause == 0 && synced &&
                        (replace ? rename(temporary.c_str(), file.c_str()) : link(temporary.c_str(), file.c_str())) == 0;
    if (!placed) {
        const int why = cause ? cause : errno;
        unlink(temporary.c_str());
        return fileFailure(context, err, file, "cannot write " + file + ": " + std::strerror(why ? why : EIO));
    }
    if (!replace) unlink(temporary.c_str());
    syncFolder(target.parent_path());
    return true;
}

bool snapshotOf(CommandContext& context, const std::string& source, ChassisSnapshot& snapshot, std::ostream& err) {
    std::error_code ec;
    if (fs::is_directory(source, ec)) return snapshotOfStore(context, source, snapshot, err);
    return readExportFile(context, source, snapshot, err);
}
