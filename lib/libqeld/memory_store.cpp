/*
 * memory_store.cpp - the in-memory container store, the default door's store.
 *
 * A registry maps addresses and content generations to records under one
 * shared mutex held only for the lookup; the work of a call happens under the
 * record's own mutex, so different containers proceed in parallel.
 */
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "container_store.h"

namespace qeld {
namespace detail {
namespace {

using RecordPtr = std::shared_ptr<ContainerRecord>;

/* Generations are never reused, not even across reset(), so a handle kept
 * from earlier content can never name later content. */
uint32_t nextGeneration() {
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

void retire(const RecordPtr& record) {
    if (!record) return;
    std::lock_guard<std::mutex> hold(record->lock());
    record->retire();
}

class MemoryStore final : public ContainerStore {
public:
    RecordPtr byAddress(unsigned address) override {
        std::shared_lock<std::shared_mutex> hold(_registryLock);
        auto found = _byAddress.find(address);
        return found == _byAddress.end() ? nullptr : found->second;
    }

    RecordPtr byGeneration(uint32_t generation) override {
        std::shared_lock<std::shared_mutex> hold(_registryLock);
        auto found = _byGeneration.find(generation);
        return found == _byGeneration.end() ? nullptr : found->second;
    }

    void put(unsigned address, const Container& content) override {
        RecordPtr fresh = std::make_shared<ContainerRecord>(address, nextGeneration(), content);
        RecordPtr replaced;
        {
            std::unique_lock<std::shared_mutex> hold(_registryLock);
            replaced = unlink(address);
            _byGeneration.emplace(fresh->generation(), fresh);
            _byAddress.emplace(address, std::move(fresh));
        }
        retire(replaced);
    }

    bool erase(unsigned address) override {
        RecordPtr removed;
        {
            std::unique_lock<std::shared_mutex> hold(_registryLock);
            removed = unlink(address);
        }
        retire(removed);
        return removed != nullptr;
    }

    void clear() override {
        std::map<unsigned, RecordPtr> removed;
        {
            std::unique_lock<std::shared_mutex> hold(_registryLock);
            removed.swap(_byAddress);
            _byGeneration.clear();
        }
        for (const auto& entry : removed) retire(entry.second);
    }

    bool read(unsigned address, Container& out) override {
        for (;;) {
            RecordPtr record = byAddress(address);
            if (!record) return false;
            std::lock_guard<std::mutex> hold(record->lock());
            if (record->retired()) continue; /* replaced meanwhile: read its successor */
            out = record->snapshot();
            return true;
        }
    }

    std::vector<unsigned> addresses() override {
        std::shared_lock<std::shared_mutex> hold(_registryLock);
        std::vector<unsigned> list;
        for (const auto& entry : _byAddress) list.push_back(entry.first);
        return list;
    }

private:
    /* Removes the record at an address from both maps; the caller holds the registry exclusively. */
    RecordPtr unlink(unsigned address) {
        auto found = _byAddress.find(address);
        if (found == _byAddress.end()) return nullptr;
        RecordPtr record = std::move(found->second);
        _byAddress.erase(found);
        _byGeneration.erase(record->generation());
        return record;
    }

    std::shared_mutex _registryLock;
    std::map<unsigned, RecordPtr> _byAddress;
    std::unordered_map<uint32_t, RecordPtr> _byGeneration;
};

} // namespace

ContainerStore* storeForDoor(const char* door) {
    if (door == nullptr) return nullptr;
    static MemoryStore memory; /* every door names it until a file store exists */
    return &memory;
}

} // namespace detail
} // namespace qeld
