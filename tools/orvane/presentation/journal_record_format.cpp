/*
 * Shows one record payload from a journal, as indented text or as JSON. Both entry points hand the
 * name and bytes to decodeStoredRecord and use the entries only when it recognises the name and
 * the result is FRU_SUCCESS. Otherwise the text form falls back to a hex dump, while the JSON form
 * gives null.
 */
#include "journal_record_format.h"

#include <algorithm>

#include "argument_values.h"
#include "record_values.h"
#include "result_codes.h"
#include "text_table.h"

namespace {

/* Records are mostly unused ring slots: trailing zero bytes are counted,
 * not printed. */
void printBytes(std::ostream& out, const std::vector<uint8_t>& payload, const std::string& indent) {
    // A 40-byte payload ending in four zeros gives used = 36: one line of 32 bytes, one of 4, then
    // "(then 4 zero bytes)". An all-zero payload prints the count alone, and an empty one prints
    // nothing.
    size_t used = payload.size();
    while (used > 0 && payload[used - 1] == 0) --used;
    for (size_t at = 0; at < used; at += 32)
        out << indent << hexBytes(payload.data() + at, std::min<size_t>(32, used - at)) << "\n";
    if (used < payload.size()) out << indent << "(then " << payload.size() - used << " zero bytes)\n";
}

void printMembers(std::ostream& out, const Members& members, const std::string& indent) {
    TextTable table;
    for (const MemberValue& member : members) table.addRow({member.member, member.text});
    table.print(out, indent);
}

nlohmann::json membersJson(const Members& members) {
    nlohmann::json object = nlohmann::json::object();
    for (const MemberValue& member : members) {
        object[member.member] = member.value;
        // utc is empty for a member that is not a time, so no Utc key appears beside it.
        if (!member.utc.empty()) object[member.member + "Utc"] = member.utc;
    }
    return object;
}

} // namespace

void printJournalRecord(std::ostream& out, const std::string& record, const std::vector<uint8_t>& payload,
                        const std::string& indent) {
    RecordValue value;
    if (!decodeStoredRecord(record, payload, value) || value.result != FRU_SUCCESS) {
        // With an empty record name there was no decoding to report on, so the bytes follow
        // without this line.
        if (!record.empty()) out << indent << "does not decode (" << resultName(value.result) << "); its bytes:\n";
        printBytes(out, payload, indent);
        return;
    }
    if (!value.ring) {
        if (!value.entries.empty()) printMembers(out, value.entries.front(), indent);
        return;
    }
    out << indent << value.entries.size() << (value.entries.size() == 1 ? " entry" : " entries") << ", oldest first\n";
    for (size_t i = 0; i < value.entries.size(); ++i) {
        // Entries are numbered from 0 at the oldest, by their place in the decoded list and not by
        // their slot in the ring.
        out << indent << "entry " << i << "\n";
        printMembers(out, value.entries[i], indent + "  ");
    }
}

nlohmann::json journalRecordJson(const std::string& record, const std::vector<uint8_t>& payload) {
    RecordValue value;
    if (!decodeStoredRecord(record, payload, value) || value.result != FRU_SUCCESS) return nullptr;
    // A plain record has at most its first entry shown; with no entry the "record" key is still
    // there, holding an empty object.
    if (!value.ring) return nlohmann::json{{"record", value.entries.empty() ? nlohmann::json::object() : membersJson(value.entries.front())}};
    nlohmann::json entries = nlohmann::json::array();
    for (const Members& entry : value.entries) entries.push_back(membersJson(entry));
    return nlohmann::json{{"entries", entries}};
}
