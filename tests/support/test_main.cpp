// The main of every test program: each process gets a state folder of its
// own (locks and migration journals), so that test programs running in
// parallel, each with its own in-memory daemon, never find one another's
// journals. Child processes inherit it, as processes sharing a daemon should.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string& privateFolder() {
    static std::string folder;
    return folder;
}

void removeFolder() {
    if (privateFolder().empty() || getpid() != std::atoi(std::getenv("ORVANE_TEST_STATE_OWNER"))) return;
    nftw(privateFolder().c_str(),
         [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

void usePrivateStateFolder() {
    if (std::getenv("ORVANE_STATE_DIR") != nullptr) return;
    /* tmpfs where there is one: the journal's fsyncs cost nothing there. */
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/orvane-test-state-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return;
    /* As the host-wide folder is: any user of the daemon may work in it. */
    chmod(pattern.c_str(), 01777);
    privateFolder() = pattern;
    setenv("ORVANE_STATE_DIR", pattern.c_str(), 1);
    setenv("ORVANE_TEST_STATE_OWNER", std::to_string(getpid()).c_str(), 1);
    std::atexit(removeFolder);
}

} // namespace

int main(int argc, char** argv) {
    usePrivateStateFolder();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
