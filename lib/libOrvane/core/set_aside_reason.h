/*
 * set_aside_reason.h - why a journal was renamed aside: named in the file's
 * new name (migration_journal.h) and counted by reason (statistics.h).
 */
#ifndef ORVANE_SET_ASIDE_REASON_H
#define ORVANE_SET_ASIDE_REASON_H

namespace orvane {

enum class SetAsideReason { Damaged, Foreign, Unplaceable, Untrusted, Superseded };

} // namespace orvane

#endif
