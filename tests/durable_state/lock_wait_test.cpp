// A wait for an update lock is bounded and a signal ends it: beside a
// holder in another process (stopped) or in another thread, the timed lock
// and every record writer return FRU_LOCK_TIMEOUT within their bound,
// write nothing and name the lock file; a signal with a handler (installed
// with or without SA_RESTART) ends the wait at once with EINTR, one whose
// disposition is to be ignored does not; the caller's signal mask is the
// same afterwards. A waiter of another process that stands first in line
// for the lock and is killed or stopped there holds nobody back.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "Orvane.h"
#include "host_lock.h"
#include "layout_fixture.h"
#include "orvane_internal.h"
#include "qeld_store_kinds.h"
#include "scoped_options.h"

namespace {

using namespace layout_test;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::atomic<int> gHandled{0};
void onSignal(int) { gHandled.fetch_add(1); }

/* SIGUSR1's handler for one test, the old one put back afterwards. */
class ScopedHandler {
public:
    explicit ScopedHandler(bool restart) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = restart ? SA_RESTART : 0;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &_old);
    }
    ~ScopedHandler() { sigaction(SIGUSR1, &_old, nullptr); }

private:
    struct sigaction _old {};
};

/* Someone else holding ci's update lock until destroyed. */
class Holder {
public:
    virtual ~Holder() = default;
};

/* A forked child that took the lock and stopped itself. */
class StoppedProcess : public Holder {
public:
    explicit StoppedProcess(ContainerInfo_t ci) {
        int ready[2];
        if (pipe(ready) != 0) return;
        _child = fork();
        if (_child == 0) {
            const int rc = Orvane::createOrvane()->lockContainerUpdates(ci);
            const char byte = rc == 0 ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1) _exit(2);
            raise(SIGSTOP);
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        _held = read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
    }
    ~StoppedProcess() override {
        if (_child > 0) {
            kill(_child, SIGKILL);
            waitpid(_child, nullptr, 0);
        }
    }
    bool held() const { return _held; }

private:
    pid_t _child = -1;
    bool _held = false;
};

/* A thread of this process holding the lock until told to let go. */
class BusyThread : public Holder {
public:
    explicit BusyThread(ContainerInfo_t ci) {
        _thread = std::thread([this, ci] {
            Orvane& o = *Orvane::createOrvane();
            _held = o.lockContainerUpdates(ci) == 0;
            _ready = true;
            while (!_done) usleep(1000);
            if (_held) o.unlockContainerUpdates(ci);
        });
        while (!_ready) usleep(1000);
    }
    ~BusyThread() override {
        _done = true;
        _thread.join();
    }
    bool held() const { return _held; }

private:
    std::thread _thread;
    std::atomic<bool> _ready{false}, _done{false}, _held{false};
};

struct HolderKind {
    const char* what;
    bool process;
};
const HolderKind kHolders[] = {{"a stopped process", true}, {"another thread", false}};

class LockWait : public LayoutFixture {
protected:
    DoorToScratch door;
    const ContainerInfo_t ci = fru(8, 4);

    void SetUp() override {
        installFru(ci, standardSection(8));
        bool present = false;
        ASSERT_EQ(0, orvane.hasContainer(ci, present));
    }

    std::unique_ptr<Holder> holdElsewhere(const HolderKind& kind) {
        if (kind.process) {
            auto p = std::make_unique<StoppedProcess>(ci);
            EXPECT_TRUE(p->held());
            return p;
        }
        auto t = std::make_unique<BusyThread>(ci);
        EXPECT_TRUE(t->held());
        return t;
    }

    int eventCount() {
        orvane.refreshContainerCache(ci);
        FruPowerEventRec events[50];
        int count = 50;
        EXPECT_EQ(0, orvane.getPowerEventRecS(ci, events, count));
        return count;
    }

    static OrvaneLockFailure lastFailure() {
        OrvaneLockFailure why{};
        why.size = sizeof why;
        EXPECT_EQ(0, Orvane::getLastLockFailure(why));
        return why;
    }
};

bool endsWith(const char* text, const char* end) {
    const size_t a = std::strlen(text), b = std::strlen(end);
    return a >= b && std::strcmp(text + a - b, end) == 0;
}

TEST_F(LockWait, EveryWaitEndsWithinItsBoundNamingTheLockAndWritingNothing) {
    for (const HolderKind& kind : kHolders) {
        SCOPED_TRACE(kind.what);
        const int before = eventCount();
        const auto holder = holdElsewhere(kind);
        struct Bound {
            const char* what;
            int ms;
            std::function<int()> call;
        };
        options_test::ScopedOptions options;
        OrvaneOptions shorter = options_test::currentOptions();
        shorter.updateLockWaitMs = 300;
        ASSERT_EQ(0, Orvane::setOptions(shorter));
        FruPowerEventRec event{0xABCD, 1};
        FruPowerSummaryRec summary{};
        const Bound bounds[] = {
            {"timed lock, 300 ms", 300, [&] { return orvane.lockContainerUpdatesWithin(ci, 300); }},
            {"timed lock, one try", 0, [&] { return orvane.lockContainerUpdatesWithin(ci, 0); }},
            {"timed lock, the options' wait", 300, [&] { return orvane.lockContainerUpdatesWithin(ci, -1); }},
            {"lockContainerUpdates", 300, [&] { return orvane.lockContainerUpdates(ci); }},
            {"a ring writer", 300, [&] { return orvane.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY); }},
            {"a plain writer", 300, [&] { return orvane.updatePowerSummaryRec(ci, &summary, sizeof summary); }},
        };
        for (const Bound& b : bounds) {
            SCOPED_TRACE(b.what);
            const auto start = Clock::now();
            EXPECT_EQ(FRU_LOCK_TIMEOUT, b.call());
            const long long took = msSince(start);
            std::printf("[ figures  ] %s, %s: returned after %lld ms\n", kind.what, b.what, took);
            EXPECT_GE(took, b.ms);
            EXPECT_LT(took, b.ms + 400);
            const OrvaneLockFailure why = lastFailure();
            EXPECT_STREQ("update", why.lock);
            EXPECT_EQ(ETIMEDOUT, why.error);
            EXPECT_TRUE(endsWith(why.path, "/locks")) << why.path;
            EXPECT_EQ(FRU_INVALID_ARG, orvane.unlockContainerUpdates(ci)) << "nothing is held after a failure";
        }
        EXPECT_EQ(before, eventCount()) << "nothing written";
    }
    EXPECT_EQ(0, orvane.lockContainerUpdatesWithin(ci, 0)) << "the holders gone, one try has it";
    EXPECT_EQ(0, orvane.unlockContainerUpdates(ci));
}

TEST_F(LockWait, ASignalWithAHandlerEndsTheWaitAtOnceAndAnIgnoredOneDoesNot) {
    struct Case {
        const char* what;
        int signal;
        bool restart;
        bool ends;
    };
    const Case cases[] = {{"a handler without SA_RESTART", SIGUSR1, false, true},
                          {"a handler with SA_RESTART", SIGUSR1, true, true},
                          {"SIGWINCH, ignored by default", SIGWINCH, false, false}};
    for (const HolderKind& kind : kHolders)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
            const auto holder = holdElsewhere(kind);
            ScopedHandler handler(c.restart);
            gHandled = 0;
            sigset_t maskBefore, maskAfter;
            pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
            const pthread_t waiter = pthread_self();
            std::thread sender([&] {
                usleep(100 * 1000);
                pthread_kill(waiter, c.signal);
            });
            const int bound = c.ends ? 5000 : 400;
            const auto start = Clock::now();
            const int rc = orvane.lockContainerUpdatesWithin(ci, bound);
            const long long took = msSince(start);
            sender.join();
            pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
            std::printf("[ figures  ] %s, %s: returned after %lld ms\n", kind.what, c.what, took);
            EXPECT_EQ(FRU_LOCK_TIMEOUT, rc);
            EXPECT_EQ(c.ends ? EINTR : ETIMEDOUT, lastFailure().error);
            if (c.ends) {
                EXPECT_LT(took, 100 + 100) << "within 100 ms of the signal";
                EXPECT_EQ(1, gHandled.load()) << "the handler ran, once";
            } else {
                EXPECT_GE(took, bound);
            }
            for (int s = 1; s < NSIG; ++s)
                EXPECT_EQ(sigismember(&maskBefore, s), sigismember(&maskAfter, s)) << "signal " << s;
        }
}

} // namespace

namespace {

/* A forked child that waits for ci's update lock, standing in line behind
 * the holder, and exits once it has it. */
pid_t waiterInLine(ContainerInfo_t ci) {
    const pid_t child = fork();
    if (child == 0)
        _exit(Orvane::createOrvane()->lockContainerUpdatesWithin(ci, 20000) == 0 ? 0 : 1);
    return child;
}

/* Whether another process holds ci's line byte, within two seconds. */
bool someoneInLine(ContainerInfo_t ci) {
    orvane::LockSite site;
    if (!orvane::lockSiteOf(QELD_DOOR, OrvaneInternal::addressWord(ci), orvane::kUpdateLock, site))
        return false;
    for (int i = 0; i < 400; ++i) {
        if (orvane::heldElsewhere(orvane::lineOf(site)))
            return true;
        usleep(5000);
    }
    return false;
}

TEST_F(LockWait, AWaiterFirstInLineThatIsKilledOrStoppedHoldsNobodyBack) {
    struct Case {
        const char* what;
        int signal;
        long long withinMs; /* after the holder let go */
    };
    /* A killed waiter's line byte goes with it; a stopped one's stays, and
     * is passed once the lock has stayed free 50 ms under it. */
    const Case cases[] = {{"killed", SIGKILL, 100}, {"stopped", SIGSTOP, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto holder = std::make_unique<StoppedProcess>(ci);
        ASSERT_TRUE(holder->held());
        const pid_t waiter = waiterInLine(ci);
        ASSERT_GT(waiter, 0);
        ASSERT_TRUE(someoneInLine(ci)) << "the waiter stands in line behind the holder";
        kill(waiter, c.signal);
        holder.reset(); /* the holder dies: the lock is free, the line byte held or gone */
        const auto start = Clock::now();
        EXPECT_EQ(0, orvane.lockContainerUpdatesWithin(ci, 2000));
        const long long took = msSince(start);
        std::printf("[ figures  ] a waiter first in line and %s: the lock had after %lld ms\n", c.what, took);
        EXPECT_LT(took, c.withinMs);
        EXPECT_EQ(0, orvane.unlockContainerUpdates(ci));
        kill(waiter, SIGKILL);
        waitpid(waiter, nullptr, 0);
    }
}

} // namespace
