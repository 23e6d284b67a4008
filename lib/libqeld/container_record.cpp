/*
 * container_record.cpp - the container model and its rules (see container_record.h).
 */
#include "container_record.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "handle_codec.h"

namespace qeld {
namespace detail {
namespace {

/* Every segment's packets cost this much beyond their tags and payloads. */
constexpr uint64_t kSegmentOverhead = 5;

// Leaves out kSegmentOverhead, which is due once per segment and not per packet; appendPacket()
// adds it to this sum.
uint64_t bytesUsed(const StoredSegment& segment) {
    uint64_t used = 0;
    for (const StoredPacket& packet : segment.packets) used += tagSize(packet.tag) + packet.payload.size();
    return used;
}

// Sums the declared lengths, not the bytes in use: an empty segment of length 100 still takes 100
// from its section's capacity.
uint64_t bytesAllotted(const StoredSection& section) {
    uint64_t allotted = 0;
    for (const StoredSegment& segment : section.segments) allotted += segment.length;
    return allotted;
}

// Names are two raw bytes without a terminator; a one-letter name has 0 as its second byte.
bool sameName(const StoredSegment& segment, const char name[2]) {
    return segment.name[0] == name[0] && segment.name[1] == name[1];
}

/* The payload length a tag announces, false when the tag does not decode. */
bool announcedLength(const tag_cell_t& tag, unsigned& length) {
    // decodeTag() also yields the type and the dense value; only the length matters to the callers
    // here.
    int type = 0;
    unsigned dense = 0;
    return decodeTag(tag, type, dense, length);
}

/* The shared step of every list call: bounds from count and bytes, entries in order. */
template <class Entry, class Item, class Describe>
int fillList(const std::vector<Item>& items, void* entries, int count, int bytes, int& returned,
             Describe describe) {
    // Negative values must be refused before the casts to size_t below, which would turn them into
    // huge bounds. A null buffer is accepted with count 0 and yields no entries.
    if (count < 0 || bytes < 0 || (entries == nullptr && count > 0)) return QELD_BAD_ACCESS;
    // The smallest bound wins, and a partial entry at the end of the buffer is not used: 5 items,
    // count 10 and room for three and a half entries give 3.
    const size_t filled = std::min({items.size(), size_t(count), size_t(bytes) / sizeof(Entry)});
    unsigned char* out = static_cast<unsigned char*>(entries);
    for (size_t i = 0; i < filled; ++i) {
        // Value-initialised, so a field that describe does not set reaches the caller as zero and
        // not as stack contents.
        Entry entry{};
        describe(items[i], entry);
        // Copied bytewise because the caller's buffer comes as void* and need not be aligned for
        // Entry.
        std::memcpy(out + i * sizeof(Entry), &entry, sizeof(Entry));
    }
    returned = int(filled);
    return 0;
}

int countOf(size_t items, int& count) {
    count = int(items);
    return 0;
}

} // namespace

// Numbers are issued depth first: the container, then each section followed by its segments, each
// segment followed by its packets. Sizes and payload lengths are taken as given; the limits are
// applied by the calls that change the record.
ContainerRecord::ContainerRecord(unsigned address, uint32_t generation, const Container& content)
    : _address(address), _generation(generation) {
    _containerNumber = issueNumber();
    for (const Section& section : content.sections) {
        StoredSection stored{issueNumber(), section.writeProtected, section.capacity, {}};
        for (const Segment& segment : section.segments) {
            StoredSegment seg{issueNumber(), {0, 0}, segment.descriptor, segment.offset, segment.length, {}};
            // A name longer than two characters is cut to two, and a shorter one keeps the zeros
            // set above as padding.
            std::memcpy(seg.name, segment.name.data(), std::min<size_t>(segment.name.size(), 2));
            for (const Packet& packet : segment.packets)
                seg.packets.push_back(
                    StoredPacket{issueNumber(), packet.tag, PayloadBytes(packet.payload.begin(), packet.payload.end())});
            stored.segments.push_back(std::move(seg));
        }
        _sections.push_back(std::move(stored));
    }
}

// The copy carries no numbers, so handles cannot be recovered from it: a record constructed from a
// snapshot issues its own.
Container ContainerRecord::snapshot() const {
    Container content;
    for (const StoredSection& section : _sections) {
        Section out;
        out.writeProtected = section.writeProtected;
        out.capacity = section.capacity;
        for (const StoredSegment& segment : section.segments) {
            Segment seg;
            // Undoes the zero padding: {'T', 0} becomes "T" and {0, 0} the empty name. The second
            // byte is tested first, so a zero before a non-zero byte is kept as part of a two-byte
            // name.
            seg.name.assign(segment.name, segment.name[1] != 0 ? 2 : segment.name[0] != 0 ? 1 : 0);
            seg.descriptor = segment.descriptor;
            seg.offset = segment.offset;
            seg.length = segment.length;
            for (const StoredPacket& packet : segment.packets)
                seg.packets.push_back(Packet{packet.tag, std::vector<uint8_t>(packet.payload.begin(), packet.payload.end())});
            out.segments.push_back(std::move(seg));
        }
        content.sections.push_back(std::move(out));
    }
    return content;
}

// Copies all sections with their payloads, so this can run out of memory; taken before a change,
// it fails while the record is still untouched. Address and generation are left out because no
// change alters them.
ContainerRecord::State ContainerRecord::saveState() const {
    return State{_nextNumber, _containerNumber, _sections};
}

// Swapping allocates nothing, which is what allows noexcept on the undo path. The number counter
// goes back too, so numbers issued by the undone change can be issued again.
void ContainerRecord::restoreState(State&& saved) noexcept {
    _nextNumber = saved.nextNumber;
    _containerNumber = saved.containerNumber;
    _sections.swap(saved.sections);
}

namespace {

// Compares the whole cell, so two cells that differ only in bytes beyond the tag's own size count
// as different.
bool sameCell(const tag_cell_t& a, const tag_cell_t& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool sameSegmentShape(const StoredSegment& stored, const Segment& segment) {
    // The name's size is tested first, as it bounds the copy into name[2] below. Payloads are not
    // compared, neither their bytes nor their lengths.
    if (segment.name.size() > 2 || stored.descriptor != segment.descriptor || stored.offset != segment.offset ||
        stored.length != segment.length || stored.packets.size() != segment.packets.size())
        return false;
    char name[2] = {0, 0};
    std::memcpy(name, segment.name.data(), segment.name.size());
    if (!sameName(stored, name)) return false;
    for (size_t p = 0; p < stored.packets.size(); ++p)
        if (!sameCell(stored.packets[p].tag, segment.packets[p].tag)) return false;
    return true;
}

// Compares position by position, so the same segments in another order are a different shape.
// takePayloads() relies on this to pair packets by index.
bool sameShape(const std::vector<StoredSection>& stored, const Container& content) {
    if (stored.size() != content.sections.size()) return false;
    for (size_t s = 0; s < stored.size(); ++s) {
        const Section& section = content.sections[s];
        if (stored[s].writeProtected != section.writeProtected || stored[s].capacity != section.capacity ||
            stored[s].segments.size() != section.segments.size())
            return false;
        for (size_t g = 0; g < section.segments.size(); ++g)
            if (!sameSegmentShape(stored[s].segments[g], section.segments[g])) return false;
    }
    return true;
}

} // namespace

// Replaces the payloads while all numbers stay, so handles already given out go on working. On
// false nothing has been changed, because the whole shape is checked before the first payload is
// written.
bool ContainerRecord::takePayloads(Container& content) {
    if (!sameShape(_sections, content)) return false;
    for (size_t s = 0; s < _sections.size(); ++s)
        for (size_t g = 0; g < _sections[s].segments.size(); ++g) {
            std::vector<StoredPacket>& packets = _sections[s].segments[g].packets;
            for (size_t p = 0; p < packets.size(); ++p) {
                const std::vector<uint8_t>& fresh = content.sections[s].segments[g].packets[p].payload;
                packets[p].payload.assign(fresh.begin(), fresh.end());
            }
        }
    return true;
}

// Returns 0 for a handle of another generation: in a record of generation 8, a handle of
// generation 7 gives 0 whatever its number. The locate functions treat 0 as "no match".
uint32_t ContainerRecord::numberOf(uint64_t handle) const {
    const HandleParts parts = decodeHandle(handle);
    return parts.generation == _generation ? parts.number : 0;
}

uint64_t ContainerRecord::handleOf(uint32_t number) const {
    return encodeHandle(HandleParts{_generation, number});
}

// Searches by number and not by position, so a handle survives the removal of its neighbours.
// place is written only on a match, and here only its section is set.
bool ContainerRecord::locateSection(uint64_t handle, Place& place) const {
    const uint32_t number = numberOf(handle);
    for (size_t s = 0; number != 0 && s < _sections.size(); ++s)
        if (_sections[s].number == number) {
            place.section = s;
            return true;
        }
    return false;
}

// Sets section and segment but leaves place.packet alone; callers must not use it after this
// search.
bool ContainerRecord::locateSegment(uint64_t handle, Place& place) const {
    const uint32_t number = numberOf(handle);
    for (size_t s = 0; number != 0 && s < _sections.size(); ++s)
        for (size_t g = 0; g < _sections[s].segments.size(); ++g)
            if (_sections[s].segments[g].number == number) {
                place.section = s;
                place.segment = g;
                return true;
            }
    return false;
}

// Finds the packet by its own number alone, so a packet handle stays good when its segment or
// section is given a new number.
bool ContainerRecord::locatePacket(uint64_t handle, Place& place) const {
    const uint32_t number = numberOf(handle);
    for (size_t s = 0; number != 0 && s < _sections.size(); ++s)
        for (size_t g = 0; g < _sections[s].segments.size(); ++g) {
            const std::vector<StoredPacket>& packets = _sections[s].segments[g].packets;
            for (size_t p = 0; p < packets.size(); ++p)
                if (packets[p].number == number) {
                    place = Place{s, g, p};
                    return true;
                }
        }
    return false;
}

uint64_t ContainerRecord::containerHandle() const {
    return handleOf(_containerNumber);
}

int ContainerRecord::countSections(uint64_t cntHdl, int& count) const {
    // Adding or deleting segments and appending packets issue no new container number, so the
    // container handle outlasts those changes, unlike some section and segment handles.
    if (numberOf(cntHdl) != _containerNumber) return QELD_SI_CACHE_IS_HOSED;
    return countOf(_sections.size(), count);
}

int ContainerRecord::listSections(uint64_t cntHdl, void* entries, int count, int bytes, int& returned) const {
    if (numberOf(cntHdl) != _containerNumber) return QELD_SI_CACHE_IS_HOSED;
    return fillList<section_entry_t>(_sections, entries, count, bytes, returned,
                                     [this](const StoredSection& section, section_entry_t& entry) {
                                         entry.handle = handleOf(section.number);
                                         entry.writeProtected = section.writeProtected ? 1 : 0;
                                     });
}

int ContainerRecord::countSegments(uint64_t secHdl, int& count) const {
    Place place;
    if (!locateSection(secHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    return countOf(_sections[place.section].segments.size(), count);
}

int ContainerRecord::listSegments(uint64_t secHdl, void* entries, int count, int bytes, int& returned) const {
    Place place;
    // The handle is judged before the buffer: a stale handle with a bad buffer reports the stale
    // handle. The other list calls keep the same order.
    if (!locateSection(secHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    return fillList<segment_t>(_sections[place.section].segments, entries, count, bytes, returned,
                               [this](const StoredSegment& segment, segment_t& entry) {
                                   entry.handle = handleOf(segment.number);
                                   entry.name[0] = segment.name[0];
                                   entry.name[1] = segment.name[1];
                                   entry.descriptor = segment.descriptor;
                                   entry.offset = segment.offset;
                                   entry.length = segment.length;
                               });
}

int ContainerRecord::countPackets(uint64_t segHdl, int& count) const {
    Place place;
    if (!locateSegment(segHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    return countOf(_sections[place.section].segments[place.segment].packets.size(), count);
}

int ContainerRecord::listPackets(uint64_t segHdl, void* entries, int count, int bytes, int& returned) const {
    Place place;
    if (!locateSegment(segHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    return fillList<packet_t>(_sections[place.section].segments[place.segment].packets, entries, count, bytes,
                              returned, [this](const StoredPacket& packet, packet_t& entry) {
                                  entry.handle = handleOf(packet.number);
                                  entry.tag = packet.tag;
                              });
}

// length receives the full payload size even when less was copied. For a payload of 10 bytes, size
// 4 copies 4 and reports 10, and a null buffer with size 0 just asks for the length.
int ContainerRecord::readPayload(uint64_t pktHdl, void* buffer, int size, int& length) const {
    Place place;
    if (!locatePacket(pktHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    if (size < 0 || (buffer == nullptr && size > 0)) return QELD_BAD_ACCESS;
    const PayloadBytes& payload = _sections[place.section].segments[place.segment].packets[place.packet].payload;
    const size_t copied = std::min(payload.size(), size_t(size));
    // memcpy() must not be given a null pointer even for zero bytes, and buffer may be null here.
    if (copied != 0) std::memcpy(buffer, payload.data(), copied);
    length = int(payload.size());
    return 0;
}

int ContainerRecord::writePayload(uint64_t pktHdl, const void* data, unsigned length, uint64_t& newPktHdl) {
    Place place;
    if (!locatePacket(pktHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    StoredSection& section = _sections[place.section];
    if (section.writeProtected) return QELD_BAD_PERMISSION;
    StoredPacket& packet = section.segments[place.segment].packets[place.packet];
    unsigned announced = 0;
    // The tag stays as it is, so the new payload must have exactly the length it announces: a tag
    // announcing 12 accepts 12 bytes, not 11 or 13.
    if (!announcedLength(packet.tag, announced) || announced != length) return QELD_BAD_ACCESS;
    if (data == nullptr && length > 0) return QELD_BAD_ACCESS;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Rewriting the same bytes succeeds without being noted as a change. Passing both ends of the
    // stored payload makes a different stored length compare unequal instead of being read past
    // its end.
    if (std::equal(bytes, bytes + length, packet.payload.begin(), packet.payload.end())) {
        newPktHdl = pktHdl;
        return 0;
    }
    // The stored size can differ from the announced one, since the constructor and takePayloads()
    // do not compare payloads with their tags.
    if (packet.payload.size() == length) {
        std::copy(bytes, bytes + length, packet.payload.begin()); /* in place: nothing to allocate */
    } else {
        // The new bytes are built aside and then swapped in; if the allocation throws, the packet
        // still holds its old payload.
        PayloadBytes replacement(bytes, bytes + length);
        packet.payload.swap(replacement);
    }
    notePayloadChange();
    // The packet keeps its number, so the handle passed in stays valid and is returned unchanged.
    newPktHdl = pktHdl;
    return 0;
}

int ContainerRecord::addSegment(uint64_t secHdl, segment_t& segment, uint64_t& newSecHdl) {
    Place place;
    if (!locateSection(secHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    StoredSection& section = _sections[place.section];
    if (section.writeProtected) return QELD_BAD_PERMISSION;
    // Names are unique within a section only, and a duplicate is reported even if the segment
    // would not have fitted either.
    for (const StoredSegment& existing : section.segments)
        if (sameName(existing, segment.name)) return QELD_SEGMENT_EXIST;
    // The full declared length is reserved now. With capacity 2000 and 1500 allotted, a length of
    // 500 still fits and 501 does not. The sum is 64 bits wide because bytesAllotted() is.
    if (bytesAllotted(section) + segment.length > section.capacity) return QELD_NO_SPACE;

    StoredSegment added{issueNumber(), {segment.name[0], segment.name[1]}, segment.descriptor, segment.offset,
                        segment.length, {}};
    section.segments.push_back(std::move(added));
    // Gives the section a new number, so section handles from before the addition turn stale and
    // the caller must go on with newSecHdl. It follows push_back(), which may throw. Handles of
    // the existing segments and packets keep working.
    section.number = issueNumber();
    noteStructureChange();
    segment.handle = handleOf(section.segments.back().number);
    newSecHdl = handleOf(section.number);
    return 0;
}

// The segment goes with its packets, and handles to any of them no longer resolve. Later segments
// move down one position but keep their numbers, so their handles still find them.
int ContainerRecord::deleteSegment(uint64_t segHdl, uint64_t& newSecHdl) {
    Place place;
    if (!locateSegment(segHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    StoredSection& section = _sections[place.section];
    if (section.writeProtected) return QELD_BAD_PERMISSION;
    section.segments.erase(section.segments.begin() + std::ptrdiff_t(place.segment));
    noteStructureChange();
    // Unlike addSegment(), this issues no new section number: the caller gets the same handle
    // value as before, and older copies of it stay valid.
    newSecHdl = handleOf(section.number);
    return 0;
}

int ContainerRecord::appendPacket(uint64_t segHdl, packet_t& packet, const void* payload, unsigned size,
                                  uint64_t& newSegHdl) {
    Place place;
    if (!locateSegment(segHdl, place)) return QELD_SI_CACHE_IS_HOSED;
    StoredSection& section = _sections[place.section];
    if (section.writeProtected) return QELD_BAD_PERMISSION;
    unsigned announced = 0;
    // The tag must decode and announce exactly size bytes, so an unreadable tag is never appended.
    if (!announcedLength(packet.tag, announced) || announced != size) return QELD_BAD_ACCESS;
    if (payload == nullptr && size > 0) return QELD_BAD_ACCESS;
    StoredSegment& segment = section.segments[place.segment];
    // The overhead is added once for the whole segment. In a segment of length 100 with 60 bytes
    // used, a 2-byte tag with 33 payload bytes just fits (60 + 2 + 33 + 5 = 100); 34 payload bytes
    // do not.
    if (bytesUsed(segment) + tagSize(packet.tag) + size + kSegmentOverhead > segment.length) return QELD_NO_SPACE;

    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    // A null payload gets here only with size 0, which makes an empty range and an empty payload.
    StoredPacket appended{issueNumber(), packet.tag, PayloadBytes(bytes, bytes + size)};
    segment.packets.push_back(std::move(appended));
    // The segment is renumbered, so its old handle turns stale and the next append needs
    // newSegHdl. The section and the earlier packets keep their numbers, and with them their
    // handles.
    segment.number = issueNumber();
    noteStructureChange();
    packet.handle = handleOf(segment.packets.back().number);
    newSegHdl = handleOf(segment.number);
    return 0;
}

} // namespace detail
} // namespace qeld
