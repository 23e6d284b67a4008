/*
 * record_conversion.h - the library's record structures to Python tuples
 * and back, member by member in declaration order (record_fields.h): a
 * number member is an int, a block member bytes. Each call names the
 * record whose structure it is given; a structure of another size is a
 * fault of the caller, raised as RuntimeError before a byte is touched.
 *
 * Called with the GIL held. fromTuple raises ValueError (members missing,
 * a number out of the member's range, a block longer than the member) and
 * leaves the structure partly filled; the caller then discards it.
 */
#ifndef ORVANE_PYTHON_RECORD_CONVERSION_H
#define ORVANE_PYTHON_RECORD_CONVERSION_H

#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "record_fields.h"

namespace orvane_python {

/* The table of `record`, whose structure is `size` bytes. */
inline const MemberTable& tableFor(orvane::RecordName record, size_t size) {
    const MemberTable& t = membersOf(record);
    if (t.structSize != size)
        throw std::runtime_error(std::string(t.record) + " is not a structure of " + std::to_string(size) + " bytes");
    return t;
}

template <class Record>
pybind11::tuple toTuple(orvane::RecordName name, const Record& record) {
    const MemberTable& t = tableFor(name, sizeof record);
    pybind11::tuple out(t.members.size());
    for (size_t i = 0; i < t.members.size(); ++i) {
        const Member& m = t.members[i];
        if (m.number)
            out[i] = pybind11::int_(numberAt(&record, m));
        else
            out[i] = pybind11::bytes(reinterpret_cast<const char*>(&record) + m.offset, m.width);
    }
    return out;
}

inline void fillMember(void* record, const Member& m, pybind11::handle value, const char* recordName) {
    const std::string where = std::string(recordName) + "." + m.name;
    if (m.number) {
        if (!pybind11::isinstance<pybind11::int_>(value) || pybind11::isinstance<pybind11::bool_>(value))
            throw pybind11::value_error(where + " takes an int");
        const long long v = value.cast<long long>();
        const long long max = (1LL << (8 * m.width)) - 1;
        if (v < 0 || v > max) throw pybind11::value_error(where + " takes 0 to " + std::to_string(max));
        setNumberAt(record, m, static_cast<unsigned long>(v));
        return;
    }
    if (!pybind11::isinstance<pybind11::bytes>(value)) throw pybind11::value_error(where + " takes bytes");
    const std::string bytes = value.cast<std::string>();
    if (bytes.size() > m.width)
        throw pybind11::value_error(where + " holds " + std::to_string(m.width) + " bytes, not " +
                                    std::to_string(bytes.size()));
    unsigned char* at = static_cast<unsigned char*>(record) + m.offset;
    std::memset(at, 0, m.width); /* a shorter block is padded with NUL bytes */
    std::memcpy(at, bytes.data(), bytes.size());
}

template <class Record>
Record fromTuple(orvane::RecordName name, const pybind11::sequence& values) {
    const MemberTable& t = tableFor(name, sizeof(Record));
    if (size_t(pybind11::len(values)) != t.members.size())
        throw pybind11::value_error(std::string(t.record) + " has " + std::to_string(t.members.size()) + " members");
    Record record{};
    for (size_t i = 0; i < t.members.size(); ++i) fillMember(&record, t.members[i], values[i], t.record);
    return record;
}

} // namespace orvane_python

#endif
