/*
 * container_identity.h - the identity a migration journal records of its
 * container: a CRC-32 of its write-protected sections (every segment's
 * name and every packet's tag and payload, in the daemon's order), which
 * no writer of records changes. A journal found under another folder's key
 * is adopted only by a container of the same identity.
 *
 * Thread safety: as the proxy; called under the container's maintenance
 * lock. Allocations are non-throwing.
 */
#ifndef ORVANE_CONTAINER_IDENTITY_H
#define ORVANE_CONTAINER_IDENTITY_H

#include "daemon_list.h"
#include "migration_journal.h"

namespace orvane {
namespace maintenance {

/* 0, or the daemon's (or a list's) failure. */
int readContainerIdentity(FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections, uint32_t& identity);

/* The identity of a container being maintained, read when first asked. */
class SectionsIdentity : public ContainerIdentity {
public:
    SectionsIdentity(FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections)
        : _proxy(proxy), _sections(sections) {}
    bool read(uint32_t& identity) override { return readContainerIdentity(_proxy, _sections, identity) == 0; }

private:
    FRUContainerProxy& _proxy;
    const DaemonList<section_entry_t>& _sections;
};

} // namespace maintenance
} // namespace orvane

#endif
