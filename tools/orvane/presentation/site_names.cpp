/*
 * Turns the site file into a list of pairs, a ManR field and the site's name for it, and searches
 * that list in both directions. The pairs point into the table recordFields returns, and
 * siteNameOf compares addresses, so its argument must be an entry of that table and not a copy.
 * Both searches stop at the first match, so of duplicate lines the earlier one wins.
 */
#include "site_names.h"

#include <cstdlib>
#include <fstream>

const char* const kSiteFile = "/etc/orvane/site.conf";

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

const RecordField* manMember(const std::string& member) {
    for (const RecordField& field : recordFields(orvane::RECORD_MAN))
        if (member == field.member) return &field;
    return nullptr;
}

} // namespace

SiteNames readSiteNames(std::ostream& err) {
    const char* named = std::getenv("ORVANE_SITE_FILE");
    const std::string file = named && *named ? named : kSiteFile;
    std::ifstream in(file);
    SiteNames names;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // The cut comes before the split, so a "#" inside a name ends it too: "manBlock5 = rack
        // #2" gives "rack".
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        const RecordField* member = equals == std::string::npos ? nullptr : manMember(trimmed(line.substr(0, equals)));
        const std::string name = equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
        if (!member || name.empty()) {
            err << "note: " << file << ":" << number << ": not MEMBER = NAME with a member of ManR; skipped\n";
            continue;
        }
        names.push_back(SiteName{member, name});
    }
    return names;
}

// Site names are tried first, so one spelled like another member's name hides that member.
const RecordField* manMemberNamed(const std::string& column, const SiteNames& names) {
    for (const SiteName& site : names)
        if (site.name == column) return site.member;
    return manMember(column);
}

std::string siteNameOf(const RecordField& member, const SiteNames& names) {
    for (const SiteName& site : names)
        if (site.member == &member) return site.name;
    return std::string();
}
