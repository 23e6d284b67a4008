/*
 * object_creation.h - the first creation of the process-wide Orvane object
 * (orvane_object.cpp), as a fork sees it: the lock that serialises it is
 * held across a fork (process_fork.cpp), so that a child never finds it
 * taken by a thread it does not have.
 */
#ifndef ORVANE_OBJECT_CREATION_H
#define ORVANE_OBJECT_CREATION_H

namespace orvane {

void holdCreationForFork();
void releaseCreationAfterFork();

} // namespace orvane

#endif
