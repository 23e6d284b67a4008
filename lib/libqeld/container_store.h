/*
 * container_store.h - where the daemon keeps its containers.
 *
 * The proxy and the control API reach containers only through this
 * interface; the door a proxy is opened with selects the store. Records are
 * shared: a caller keeps its record alive while it works on it, and must take
 * the record's lock and check retired() before trusting it, because a change
 * from outside may replace the record at any moment.
 *
 * Thread-safety: every member may be called from any thread at once. No
 * member holds the store's own lock while it waits for a record's lock,
 * except put(), erase() and clear(), which retire replaced records after
 * releasing it.
 */
#ifndef QELD_CONTAINER_STORE_H
#define QELD_CONTAINER_STORE_H

#include <memory>
#include <vector>

#include "container_record.h"

namespace qeld {
namespace detail {

class ContainerStore {
public:
    virtual ~ContainerStore() = default;

    /* The current record at an address, or null. */
    virtual std::shared_ptr<ContainerRecord> byAddress(unsigned address) = 0;
    /* The current record of a content generation, or null once it was replaced. */
    virtual std::shared_ptr<ContainerRecord> byGeneration(uint32_t generation) = 0;

    /* Changes from outside: each retires the record it replaces or removes. */
    virtual void put(unsigned address, const Container& content) = 0;
    virtual bool erase(unsigned address) = 0;
    virtual void clear() = 0;

    virtual bool read(unsigned address, Container& out) = 0;
    virtual std::vector<unsigned> addresses() = 0;
};

/* The store a door names, or null when it names none. */
ContainerStore* storeForDoor(const char* door);

} // namespace detail
} // namespace qeld

#endif
