/*
 * container_store.h - where the daemon keeps its containers.
 *
 * The proxy and the control API reach containers only through this
 * interface; the door a proxy is opened with selects the store. A client
 * call hands the store its work on one record: the store finds the live
 * record, holds the record's lock (and whatever else keeps the content
 * consistent) while the work runs, and for a changing call makes a
 * successful change durable before it returns. A change that cannot be made
 * durable is undone, and the call fails with the store's code.
 *
 * Thread-safety: every member may be called from any thread at once. Work
 * on different containers runs in parallel.
 */
#ifndef QELD_CONTAINER_STORE_H
#define QELD_CONTAINER_STORE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "container_record.h"

namespace qeld {
namespace detail {

/* A client call's work on a record: 0 or a QELD_* code. Refers to a callable
 * that must outlive the store call it is passed to. */
class RecordWork {
public:
    template <class Callable>
    explicit RecordWork(Callable& callable)
        : _callable(&callable), _invoke([](void* c, ContainerRecord& record) {
              return (*static_cast<Callable*>(c))(record);
          }) {}
    int operator()(ContainerRecord& record) const { return _invoke(_callable, record); }

private:
    void* _callable;
    int (*_invoke)(void*, ContainerRecord&);
};

enum class Access { Read, Change };

class ContainerStore {
public:
    virtual ~ContainerStore() = default;

    /* Runs work on the live record of a content generation (the generation a
     * handle carries); QELD_SI_CACHE_IS_HOSED when there is none. */
    virtual int withGeneration(uint32_t generation, Access access, RecordWork work) = 0;
    /* Runs read-only work on the live record at an address;
     * QELD_NOT_SUPPORTED when there is none. */
    virtual int withAddress(unsigned address, RecordWork work) = 0;

    /* Changes from outside: each retires the record it replaces or removes. */
    virtual void put(unsigned address, const Container& content) = 0;
    virtual bool erase(unsigned address) = 0;
    virtual void clear() = 0;

    virtual bool read(unsigned address, Container& out) = 0;
    virtual std::vector<unsigned> addresses() = 0;
};

/* The door QELD_DOOR names when the environment does not set it. */
/* Hidden: its unit is compiled with default visibility for the client
 * interface it defines. */
extern __attribute__((visibility("hidden"))) const char kBuiltInDoor[];

/* The store a door names (see store_selection.cpp), or null for no door. */
ContainerStore* storeForDoor(const char* door);

/* The in-memory store, and a file store of a directory. */
ContainerStore& memoryStore();
ContainerStore* fileStoreOf(const char* directory);

/* A content generation never issued before in this process, by any store. */
uint32_t nextGeneration();

} // namespace detail
} // namespace qeld

#endif
