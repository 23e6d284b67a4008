/*
 * file_store.h - containers kept as EEPROM image files in one directory,
 * shared by every process that uses the directory.
 *
 * Each process keeps its own model of each container (a ContainerRecord,
 * with handles of this process) and the identity of the image it reflects.
 * Every call holds the container's advisory lock (flock on its lock file:
 * shared to read, exclusive to change) and first checks with one stat()
 * whether the image is still the one the model reflects. A changed image is
 * loaded: when its generation is the model's, only payloads changed and the
 * model takes them with its handles intact; otherwise another process
 * changed the structure (or replaced the container), and a new model with
 * new handles replaces the old one, whose handles become
 * QELD_SI_CACHE_IS_HOSED. A structural change made here renews only the
 * handles the in-memory rules renew, bumps the generation and writes the
 * image; a payload change writes it with the same generation. A call that
 * fails or changes nothing writes nothing; a write that fails undoes the
 * call's change in the model.
 *
 * Thread-safety: any thread, any time. Calls on one container are
 * serialised within the process by that container's mutex (held around the
 * file lock, so the file lock's holder is always one thread); calls on
 * different containers run in parallel. A lock file is opened for each call
 * and closed with it: the process holds no descriptor between calls, and
 * since a fork waits for the calls in flight (fork_gate.h), a forked child
 * never inherits one, nor a mutex held. A store the user may not write can
 * still be read (see openLockFile).
 */
#ifndef QELD_FILE_STORE_H
#define QELD_FILE_STORE_H

#include <memory>
#include <string>

#include "container_store.h"

namespace qeld {
namespace detail {

/* A file store of an existing directory. May throw std::bad_alloc. */
std::unique_ptr<ContainerStore> makeFileStore(const std::string& directory);

} // namespace detail
} // namespace qeld

#endif
