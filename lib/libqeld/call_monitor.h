/*
 * call_monitor.h - counting of daemon calls and injected failures.
 *
 * Every client call starts with enterCall(): it is counted under its own
 * operation and under Op::Any, and the faults armed for either are advanced.
 * A non-zero result is the injected code; the call must then return it
 * without doing anything else.
 *
 * Thread-safety: any thread, any time. Counters are atomic, kept per thread
 * shard and summed when read; faults sit under a small lock taken only while
 * at least one fault is armed.
 */
#ifndef QELD_CALL_MONITOR_H
#define QELD_CALL_MONITOR_H

#include "qeld_control.h"

namespace qeld {
namespace detail {

int enterCall(Op op);
void proxyCreated();
void proxyDestroyed();

} // namespace detail
} // namespace qeld

#endif
