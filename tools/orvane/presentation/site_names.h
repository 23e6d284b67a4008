/*
 * site_names.h - the names a site gives the members of "ManR", which the
 * library gives no meaning: a small file, /etc/orvane/site.conf (or the file
 * $ORVANE_SITE_FILE names), of lines "MEMBER = NAME" ("manBlock5 = serial"),
 * blank lines and "#" comments. `ls` shows the named members as columns and
 * `show` names them beside their members. A missing file names nothing; a
 * line that is not MEMBER = NAME, or names a member ManR does not have, is
 * skipped with a note. Read once per command; single-threaded.
 */
#ifndef ORVANE_TOOL_SITE_NAMES_H
#define ORVANE_TOOL_SITE_NAMES_H

#include <ostream>
#include <string>
#include <vector>

#include "record_fields.h"

/* Where the site file is looked for unless $ORVANE_SITE_FILE names one. */
extern const char* const kSiteFile;

struct SiteName {
    const RecordField* member; /* a member of recordFields(orvane::RECORD_MAN) */
    std::string name;          /* "serial" */
};

using SiteNames = std::vector<SiteName>; /* in the file's order */

/* The site file's names; notes on err for the lines it skips. */
SiteNames readSiteNames(std::ostream& err);

/* The ManR member a column is asked by: its member name or a site's name
 * for it; null when neither. */
const RecordField* manMemberNamed(const std::string& column, const SiteNames& names);

/* The site's name of a member, or empty. */
std::string siteNameOf(const RecordField& member, const SiteNames& names);

#endif
