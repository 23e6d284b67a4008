/*
 * bindings.h - the parts of the extension module orvane._orvane, each
 * adding its functions to the module. The module is the low level under the
 * Python package orvane: plain functions over FRU address words that call
 * the library's public interface with the GIL released and hand back result
 * codes and tuples; the package gives them their Python shape (classes,
 * sequences, exceptions).
 *
 * Every function that calls the library or the daemon releases the GIL for
 * the call, so Python threads read in parallel and a thread waiting for a
 * FRU's update lock never blocks the others.
 */
#ifndef ORVANE_PYTHON_BINDINGS_H
#define ORVANE_PYTHON_BINDINGS_H

#include <cerrno>

#include <pybind11/pybind11.h>

#include "Orvane.h"

namespace orvane_python {

/* The one library object; raises MemoryError when it cannot be made. */
Orvane& library();

/* ci of an address word (kind in the most significant byte). */
ContainerInfo_t containerOf(unsigned word);

/* The system's errno of the calling thread's last failed read or write
 * (FRU_READ_FAILED, FRU_WRITE_FAILED) of the package, 0 when it left none
 * or the call did not fail so: a store this user may not read or write is
 * then told from a failing EEPROM. */
extern thread_local int tLastErrno;

/* call(), noting its errno for tLastErrno. */
template <class Call>
int keepingErrno(Call call) {
    errno = 0;
    const int result = call();
    tLastErrno = result == FRU_READ_FAILED || result == FRU_WRITE_FAILED ? errno : 0;
    return result;
}

/* lockContainerUpdatesWithin for at most timeoutMs (negative: the
 * library's default wait), keeping for the calling thread why the lock
 * could not be had (lock_refusal.cpp); the library's result. Called with
 * the GIL released; raises error_already_set when a signal handler raised
 * during the wait (then nothing is held). */
int takeUpdateLock(ContainerInfo_t ci, int timeoutMs);

void bindSession(pybind11::module_& m);  /* door, maintenance, the chassis' addresses */
void bindProbe(pybind11::module_& m);    /* presence and health */
void bindRecords(pybind11::module_& m);  /* record reads and writes, update lock */
void bindCodec(pybind11::module_& m);    /* tags and location paths */
void bindLockRefusal(pybind11::module_& m); /* why an update lock could not be taken */
void bindJournals(pybind11::module_& m); /* journal files and the maintenance mark */

} // namespace orvane_python

#endif
