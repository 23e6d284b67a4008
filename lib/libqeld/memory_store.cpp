/*
 * memory_store.cpp - the in-memory container store, the default door's store.
 *
 * A registry maps addresses and content generations to records under one
 * shared mutex held only for the lookup (sharded per thread, so that
 * lookups on different threads write no common cache line); the work of a call happens under the
 * record's own mutex, so different containers proceed in parallel. Nothing
 * outlives the process, so a change is durable once the record holds it.
 */
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "container_store.h"
#include "reader_shards.h"

namespace qeld {
namespace detail {
namespace {

using RecordPtr = std::shared_ptr<ContainerRecord>;

void retire(const RecordPtr& record) {
    if (!record) return;
    std::lock_guard<RecordLock> hold(record->lock());
    record->retire();
}

class MemoryStore final : public ContainerStore {
public:
    /* The registry stays shared-locked through the work, so that the record
     * is held without a reference count every reader would write. */
    int withGeneration(uint32_t generation, Access access, RecordWork work) override {
        std::shared_lock<ShardedSharedMutex> registry(_registryLock);
        auto found = _byGeneration.find(generation);
        if (found == _byGeneration.end()) return QELD_SI_CACHE_IS_HOSED;
        ContainerRecord& record = *found->second;
        if (access == Access::Read) {
            std::shared_lock<RecordLock> hold(record.lock());
            return record.retired() ? QELD_SI_CACHE_IS_HOSED : work(record);
        }
        std::lock_guard<RecordLock> hold(record.lock());
        return record.retired() ? QELD_SI_CACHE_IS_HOSED : work(record);
    }

    int withAddress(unsigned address, RecordWork work) override {
        std::shared_lock<ShardedSharedMutex> registry(_registryLock);
        auto found = _byAddress.find(address);
        if (found == _byAddress.end()) return QELD_NOT_SUPPORTED;
        ContainerRecord& record = *found->second;
        std::shared_lock<RecordLock> hold(record.lock());
        return record.retired() ? QELD_SI_CACHE_IS_HOSED : work(record);
    }

    void put(unsigned address, const Container& content) override {
        RecordPtr fresh = std::make_shared<ContainerRecord>(address, nextGeneration(), content);
        RecordPtr replaced;
        {
            std::unique_lock<ShardedSharedMutex> hold(_registryLock);
            replaced = unlink(address);
            _byGeneration.emplace(fresh->generation(), fresh);
            _byAddress.emplace(address, std::move(fresh));
        }
        retire(replaced);
    }

    bool erase(unsigned address) override {
        RecordPtr removed;
        {
            std::unique_lock<ShardedSharedMutex> hold(_registryLock);
            removed = unlink(address);
        }
        retire(removed);
        return removed != nullptr;
    }

    void clear() override {
        std::map<unsigned, RecordPtr> removed;
        {
            std::unique_lock<ShardedSharedMutex> hold(_registryLock);
            removed.swap(_byAddress);
            _byGeneration.clear();
        }
        for (const auto& entry : removed) retire(entry.second);
    }

    bool read(unsigned address, Container& out) override {
        for (;;) {
            RecordPtr record = byAddress(address);
            if (!record) return false;
            std::lock_guard<RecordLock> hold(record->lock());
            if (record->retired()) continue; /* replaced meanwhile: read its successor */
            out = record->snapshot();
            return true;
        }
    }

    std::vector<unsigned> addresses() override {
        std::shared_lock<ShardedSharedMutex> hold(_registryLock);
        std::vector<unsigned> list;
        for (const auto& entry : _byAddress) list.push_back(entry.first);
        return list;
    }

private:
    RecordPtr byAddress(unsigned address) {
        std::shared_lock<ShardedSharedMutex> hold(_registryLock);
        auto found = _byAddress.find(address);
        return found == _byAddress.end() ? nullptr : found->second;
    }

    /* Removes the record at an address from both maps; the caller holds the registry exclusively. */
    RecordPtr unlink(unsigned address) {
        auto found = _byAddress.find(address);
        if (found == _byAddress.end()) return nullptr;
        RecordPtr record = std::move(found->second);
        _byAddress.erase(found);
        _byGeneration.erase(record->generation());
        return record;
    }

    ShardedSharedMutex _registryLock; /* calls read it on every thread: see reader_shards.h */
    std::map<unsigned, RecordPtr> _byAddress;
    std::unordered_map<uint32_t, RecordPtr> _byGeneration;
};

} // namespace

ContainerStore& memoryStore() {
    static MemoryStore memory;
    return memory;
}

} // namespace detail
} // namespace qeld
