/*
 * qeld_store_kinds.h - running a stand-in test over each of its stores.
 *
 * The rules of the daemon must hold alike in memory and in a file store. A
 * fixture that derives from StoreUnderTest (before QeldFixture) and from
 * ::testing::WithParamInterface<StoreKind> runs in the store its parameter
 * names: for Files, QELD_DOOR points at a fresh directory for the test and
 * is restored, the directory removed, when the test ends.
 */
#ifndef QELD_TEST_STORE_KINDS_H
#define QELD_TEST_STORE_KINDS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qeld_client.h"

enum class StoreKind { Memory, Files };

inline std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Memory ? "Memory" : "Files";
}

/* A fresh directory under the temporary directory; removed by its destructor. */
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qeld-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) _path = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
    }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

/* Points QELD_DOOR at a scratch directory while it lives. */
class DoorToScratch {
public:
    DoorToScratch() : _previous(QELD_DOOR) { QELD_DOOR = _directory.path().c_str(); }
    DoorToScratch(const DoorToScratch&) = delete;
    DoorToScratch& operator=(const DoorToScratch&) = delete;
    ~DoorToScratch() { QELD_DOOR = _previous; }
    const std::string& path() const { return _directory.path(); }

private:
    ScratchDirectory _directory;
    const char* _previous;
};

class StoreUnderTest {
protected:
    StoreUnderTest() {
        if (::testing::WithParamInterface<StoreKind>::GetParam() != StoreKind::Files) return;
        _door = std::make_unique<DoorToScratch>();
        EXPECT_FALSE(_door->path().empty()) << "no scratch directory";
    }

private:
    std::unique_ptr<DoorToScratch> _door;
};

#define QELD_ON_EVERY_STORE(Fixture)                                                                         \
    INSTANTIATE_TEST_SUITE_P(Stores, Fixture, ::testing::Values(StoreKind::Memory, StoreKind::Files), \
                             storeKindName)

#endif
