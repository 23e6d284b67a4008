/*
 * library_options.h - the library's settings: where the host's locks and
 * journals live, and whether enumerations maintain layouts.
 *
 * They come from the environment once, at the first use that needs them
 * ($ORVANE_STATE_DIR, $ORVANE_MAINTENANCE), or from the program
 * (Orvane::setOptions), which may change them at any time. Every change
 * counts one more generation, so that what was derived from the settings
 * (a thread's resolved state folder) is derived again.
 *
 * Thread safety: any thread. Readers of the maintenance switch and of the
 * generation take no lock; the folder is copied under a mutex.
 */
#ifndef ORVANE_LIBRARY_OPTIONS_H
#define ORVANE_LIBRARY_OPTIONS_H

#include "Orvane.h"

namespace orvane {

/* The host-wide state folder, whatever the user. */
extern const char kHostStateFolder[];

/* Counts every change of the options; never 0 once they are read. */
unsigned optionsGeneration();

/* The state folder in force (the host-wide one when none is set), copied
 * into `folder` of `size` bytes; returns the generation it belongs to. */
unsigned stateFolderSetting(char* folder, size_t size);

/* False when maintenance is off. */
bool maintenanceSetting();

/* How long an update lock is waited for, in milliseconds; negative: no
 * limit. */
int updateLockWaitSetting();

/* The settings held whole across a fork (process_fork.cpp). */
void holdSettingsForFork();
void releaseSettingsAfterFork();

} // namespace orvane

#endif
