/*
 * container_number.cpp - ContainerNum and the chassis table behind it.
 *
 * The chassis (docs/chassis.md): the centre plane (kind 0, index1 0..1),
 * four fan trays, six power supplies, two system controller slots with
 * their controllers and peripheral boards, and thirteen expanders, each
 * with its system board, I/O boards, processors, DIMMs and I/O riser parts.
 * Numbers are handed out densely in that order, from 0 to 901. A kind whose
 * path uses no second index needs index2 0, and the spare byte must be 0:
 * anything else is not an address of this chassis.
 */
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "call_monitor.h"
#include "fork_gate.h"
#include "qeld_client.h"
#include "qeld_control.h"

namespace qeld {
namespace {

struct KindRange {
    uint8_t kind;
    uint8_t index2s; /* positions within the unit; 1 when the path has none */
};

/* Units outside the expanders: index1 numbers the unit itself. */
struct ChassisUnit {
    uint8_t kind;
    uint8_t index1s;
};

constexpr ChassisUnit kChassisUnits[] = {{0, 2}, {1, 4}, {2, 6}, {3, 2}, {5, 2}, {6, 2}};

/* The FRUs of one expander, in numbering order; index1 names the expander. */
constexpr KindRange kExpanderKinds[] = {
    {4, 1},  {7, 4},  {8, 1},  {9, 1},  {10, 1}, {11, 1}, {12, 1}, {13, 8}, {14, 32},
    {15, 4}, {16, 2}, {17, 2}, {18, 2}, {19, 4}, {20, 1}, {21, 1}, {22, 1}, {23, 1},
};
constexpr unsigned kExpanders = 13;

constexpr unsigned expanderSpan() {
    unsigned span = 0;
    for (const KindRange& range : kExpanderKinds) span += range.index2s;
    return span;
}

constexpr unsigned chassisUnitSpan() {
    unsigned span = 0;
    for (const ChassisUnit& unit : kChassisUnits) span += unit.index1s;
    return span;
}

static_assert(expanderSpan() == 68, "FRUs per expander");
static_assert(chassisUnitSpan() + kExpanders * expanderSpan() <= 923, "numbers fit the library's table");

bool chassisUnitNumber(unsigned kind, unsigned index1, unsigned index2, unsigned& number) {
    unsigned base = 0;
    for (const ChassisUnit& unit : kChassisUnits) {
        if (unit.kind == kind) {
            if (index1 >= unit.index1s || index2 != 0) return false;
            number = base + index1;
            return true;
        }
        base += unit.index1s;
    }
    return false;
}

bool expanderNumber(unsigned kind, unsigned index1, unsigned index2, unsigned& number) {
    if (index1 >= kExpanders) return false;
    unsigned offset = 0;
    for (const KindRange& range : kExpanderKinds) {
        if (range.kind == kind) {
            if (index2 >= range.index2s) return false;
            number = chassisUnitSpan() + index1 * expanderSpan() + offset + index2;
            return true;
        }
        offset += range.index2s;
    }
    return false;
}

struct MappingOverride {
    detail::ForkGatedMutex lock;
    ContainerNumMapping mapping; /* empty: the chassis table */
    /* Whether mapping is set, readable without the lock: the chassis table,
     * the usual case, then costs every thread no shared write. */
    std::atomic<bool> installed{false};
};

MappingOverride& mappingOverride() {
    static MappingOverride instance;
    return instance;
}

ContainerNumMapping currentMapping() {
    MappingOverride& current = mappingOverride();
    if (!current.installed.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<detail::ForkGatedMutex> hold(current.lock);
    return current.mapping;
}

} // namespace

int chassisContainerNum(unsigned address, unsigned short& number) {
    const unsigned kind = address >> 24, index1 = (address >> 16) & 0xFF, index2 = (address >> 8) & 0xFF;
    const unsigned spare = address & 0xFF;
    unsigned found = 0;
    if (spare != 0) return QELD_NOT_SUPPORTED;
    if (!chassisUnitNumber(kind, index1, index2, found) && !expanderNumber(kind, index1, index2, found))
        return QELD_NOT_SUPPORTED;
    number = static_cast<unsigned short>(found);
    return 0;
}

void setContainerNumMapping(ContainerNumMapping mapping) {
    MappingOverride& current = mappingOverride();
    std::lock_guard<detail::ForkGatedMutex> hold(current.lock);
    current.mapping = std::move(mapping);
    current.installed.store(bool(current.mapping), std::memory_order_release);
}

} // namespace qeld

ContainerNum::ContainerNum() = default;
ContainerNum::~ContainerNum() = default;

int ContainerNum::calcContainerNum(const unsigned containerInfo, unsigned short& containerNum) {
    if (int injected = qeld::detail::enterCall(qeld::Op::ContainerNum)) return injected;
    try {
        qeld::ContainerNumMapping mapping = qeld::currentMapping();
        unsigned short number = 0;
        const int result = mapping ? mapping(containerInfo, number) : qeld::chassisContainerNum(containerInfo, number);
        if (result == 0) containerNum = number;
        return result;
    } catch (const std::bad_alloc&) {
        return QELD_NO_SPACE;
    } catch (...) {
        return QELD_NOT_SUPPORTED;
    }
}
