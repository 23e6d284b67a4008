/*
 * section_rewrite.h - writing a container's writable sections from an
 * image, and the recovery of a rewrite a journal records: the steps that
 * Orvane::rewriteWritableSections (container_rewrite.cpp) and the
 * enumeration's recovery (journal_recovery.cpp) share.
 *
 * A section already as wanted is not touched; one whose segments and tags
 * are as wanted gets the payloads that differ; any other has every segment
 * deleted and the wanted ones added, packet by packet. Sections are
 * matched by their position among the container's writable sections.
 *
 * The caller holds the container's update and maintenance locks. Results
 * are result codes: a daemon's failure mapped (mapQELDErr), with the
 * failing call's name in `failedCall`; FRU_READ_FAILED when memory runs
 * out; FRU_BAD_DATA when the sections written do not read back as the
 * image. Values belong to one thread.
 */
#ifndef ORVANE_SECTION_REWRITE_H
#define ORVANE_SECTION_REWRITE_H

#include "Orvane.h"
#include "daemon_list.h"
#include "section_image_bytes.h"
#include "state_folder.h"

namespace orvane {

/* The container's writable sections, as the handles a rewrite works on:
 * each step keeps them current (an added segment renews its section's). */
struct WritableHandles {
    unsigned long long handle[ORVANE_IMAGE_MAX_SECTIONS];
    uint32_t count = 0;
    bool tooMany = false; /* more writable sections than an image holds */
};
WritableHandles writableHandles(const DaemonList<section_entry_t>& sections);

/* The writable sections as they stand, encoded. */
int readWritableImage(Orvane& o, FRUContainerProxy& proxy, const WritableHandles& sections, ByteSink& image,
                      const char*& failedCall);

/* Gives the writable sections the image's content (as many sections as
 * `sections` holds), then reads them back: 0 only when they read as the
 * image. */
int writeWritableImage(Orvane& o, FRUContainerProxy& proxy, WritableHandles& sections, const OrvaneImageSection* image,
                       const char*& failedCall);

/* The board's identity, as a rewrite's journal records it: the CRC-32 and
 * length of the write-protected sections' encoding (8 bytes), which no
 * rewrite changes. */
constexpr unsigned kIdentityBytes = 8;
int readIdentity(Orvane& o, FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections,
                 unsigned char* identity, const char*& failedCall);

/* What recovery did with the container's journal. */
enum class RewriteRecovery {
    NotARewrite, /* no rewrite's journal: the migration's recovery looks */
    Finished,    /* none remains: the rewrite finished or put back, or its journal set aside */
    Pending      /* it stays: the container is left as it stands */
};

/* Finishes a rewrite the container's journal records: nothing when the
 * container holds what was found or what was wanted, else what was
 * wanted, else (that failing) what was found. The journal is removed once
 * the sections read as one of the two; set aside when it is damaged,
 * another board's, or of another number of sections. Takes the update
 * lock only by trying (the caller holds the maintenance lock). */
RewriteRecovery recoverRewrite(Orvane& o, ContainerInfo_t ci, FRUContainerProxy& proxy,
                               const DaemonList<section_entry_t>& sections, const StatePath& folder);

} // namespace orvane

#endif
