/*
 * A program that loads the library after start-up (dlopen, as a Python
 * extension or a plug-in host does) gets it loaded, with the static TLS
 * glibc has to spare by default, and can use it from a thread of its own.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Orvane.h"

namespace {

TEST(LateLoad, TheLibraryLoadsAfterStartUpAndAnswersFromANewThread) {
    void* library = dlopen(ORVANE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto lastFailure = reinterpret_cast<int (*)(OrvaneLockFailure&)>(
        dlsym(library, "_ZN6Orvane18getLastLockFailureER17OrvaneLockFailure"));
    ASSERT_NE(lastFailure, nullptr) << dlerror();
    std::thread user([&] {
        OrvaneLockFailure failure{};
        failure.size = sizeof failure;
        EXPECT_EQ(lastFailure(failure), FRU_NO_SUCH_ENTRY); /* a new thread has failed no lock */
    });
    user.join();
    EXPECT_EQ(dlclose(library), 0);
}

} // namespace
