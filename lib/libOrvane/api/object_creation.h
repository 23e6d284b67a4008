/*
 * object_creation.h - the first creation of the process-wide Orvane object
 * (orvane_object.cpp), as a fork sees it: the lock that serialises it is
 * held across a fork (process_fork.cpp), so that a child never finds it
 * taken by a thread it does not have; so are the object's slot locks.
 */
#ifndef ORVANE_OBJECT_CREATION_H
#define ORVANE_OBJECT_CREATION_H

namespace orvane {

void holdCreationForFork();
void releaseCreationAfterFork();

/* In the child: the slot locks made anew, since the threads that held them
 * are not there (their lists stay cached: a list is built aside and hung
 * on its slot whole). */
void forgetSlotLocksInChild();

} // namespace orvane

#endif
