/*
 * Turns the library's flat sequence of layout items into a tree of sections, segments and packets,
 * which callers receive only after a complete walk. diagnoseNotFound reuses that walk to replace a
 * vague result code with the one that stopped it.
 */
#include "layout_walk.h"

#include "fru_address.h"
#include "record_tags.h"

namespace {

/* The library's walk, gathered into the tool's view of sections. */
void gather(const OrvaneLayoutItem& item, void* context) {
    // Items must arrive parent first: a segment joins the last section and a packet the last
    // segment, and back() on an empty vector is undefined.
    LayoutView& layout = *static_cast<LayoutView*>(context);
    switch (item.kind) {
    case ORVANE_LAYOUT_SECTION:
        layout.sections.emplace_back();
        layout.sections.back().writeProtected = item.sectionEntry.writeProtected != 0;
        break;
    case ORVANE_LAYOUT_SEGMENT:
        layout.sections.back().segments.emplace_back();
        layout.sections.back().segments.back().segment = item.segmentEntry;
        break;
    default:
        layout.sections.back().segments.back().packets.push_back(PacketView{item.packetEntry.tag, item.instance});
    }
}

} // namespace

int walkLayout(Orvane& lib, ContainerInfo_t ci, LayoutView& layout, std::string& failedCall) {
    // Gathered into a local, so a walk that fails midway leaves the caller's layout untouched.
    LayoutView walked;
    const char* failed = nullptr;
    const int result = lib.walkLayout(ci, 0, gather, &walked, failed);
    if (result != FRU_SUCCESS) {
        failedCall = failed ? failed : "";
        return result;
    }
    layout = walked;
    return FRU_SUCCESS;
}

int diagnoseNotFound(Orvane& lib, ContainerInfo_t ci, int result) {
    if (result != FRU_PACKET_NOT_FOUND) return result;
    LayoutView layout;
    std::string failedCall;
    const int walked = walkLayout(lib, ci, layout, failedCall);
    return walked != FRU_SUCCESS ? walked : result;
}
