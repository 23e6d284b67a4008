/*
 * layout_walk.h - a FRU container's sections, segments and packets as the
 * daemon holds them (the library's walk, Orvane::walkLayout, which changes
 * nothing); layout_print.h shows a walk. Single-threaded.
 */
#ifndef ORVANE_TOOL_LAYOUT_WALK_H
#define ORVANE_TOOL_LAYOUT_WALK_H

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Orvane.h"

struct PacketView {
    tag_cell_t tag{};
    int instance = -1; /* payload byte 4 of a temperature history packet */
};

struct SegmentView {
    segment_t segment{};
    std::vector<PacketView> packets;
};

struct SectionView {
    bool writeProtected = false;
    std::vector<SegmentView> segments;
};

struct LayoutView {
    std::vector<SectionView> sections;
};

/* The library's walk of ci: 0, or the result code of the daemon call that
 * failed (named in failedCall). */
int walkLayout(Orvane& lib, ContainerInfo_t ci, LayoutView& layout, std::string& failedCall);

/* A FRU whose packet list cannot be built (a corrupt image, say) reaches the
 * record operations as FRU_PACKET_NOT_FOUND; for the operator, the daemon's
 * own code, found by walking the container, says more. Any other result, or
 * a container that walks cleanly, is returned as it is. */
int diagnoseNotFound(Orvane& lib, ContainerInfo_t ci, int result);

#endif
