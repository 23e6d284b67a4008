/*
 * records.cpp - the record reads and writes of the module, and the FRU's
 * update lock.
 *
 * Reads return (result, value): value is a tuple of members (or a list of
 * them, oldest first, for a whole ring) when result is 0, else None. Every
 * call is retried once after a refresh when the daemon reports the cached
 * list stale, as the library asks of its callers. Writes hold the FRU's
 * update lock (lockContainerUpdates) across the write, so that a
 * read-modify-write of the package, which holds it too, is never split by
 * another writer of this process or another.
 */
#include <string>
#include <vector>

#include "bindings.h"
#include "record_catalogue.h"
#include "record_conversion.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

template <class Operation>
int retryIfStale(ContainerInfo_t ci, Operation operation) {
    int result = keepingErrno(operation);
    if (result == FRU_CACHE_INVALID) {
        library().refreshContainerCache(ci);
        result = keepingErrno(operation);
    }
    return result;
}

/* Holds ci's update lock for one write, waiting at most timeoutMs; the
 * write then gives the library's own answer. A lock that cannot be had
 * (refused(): FRU_BAD_PERMISSION, FRU_LOCK_TIMEOUT, FRU_INVALID_ARG for a
 * ci naming no container) writes nothing: the write is not tried. */
class UpdateHold {
public:
    UpdateHold(ContainerInfo_t ci, int timeoutMs) : _ci(ci), _result(takeUpdateLock(ci, timeoutMs)) {}
    ~UpdateHold() {
        if (_result == FRU_SUCCESS) library().unlockContainerUpdates(_ci);
    }
    UpdateHold(const UpdateHold&) = delete;
    UpdateHold& operator=(const UpdateHold&) = delete;
    bool refused() const { return _result != FRU_SUCCESS; }
    int result() const { return _result; }

private:
    ContainerInfo_t _ci;
    int _result;
};

/* `write` under ci's update lock, waited for at most timeoutMs; the
 * lock's failure when it cannot be had. */
template <class Write>
int underUpdateLock(ContainerInfo_t ci, int timeoutMs, Write write) {
    UpdateHold hold(ci, timeoutMs);
    if (hold.refused()) return hold.result();
    return retryIfStale(ci, write);
}

template <class Entry>
struct RingCalls {
    orvane::RecordName record;
    int (Orvane::*one)(ContainerInfo_t, Entry*, unsigned, int);
    int (Orvane::*all)(ContainerInfo_t, Entry*, int&);
    int (Orvane::*update)(ContainerInfo_t, Entry*, unsigned, updateType);
};

const RingCalls<FruInstallRec> kInstalls{orvane::RECORD_INSTALLATION, &Orvane::getInstallationRec,
                                         &Orvane::getInstallationRecS, &Orvane::updateInstallationRec};
const RingCalls<FruPowerEventRec> kPowerEvents{orvane::RECORD_POWER_EVENTS, &Orvane::getPowerEventRec,
                                               &Orvane::getPowerEventRecS, &Orvane::updatePowerEventRec};
const RingCalls<FruSoftErrRec> kSoftErrors{orvane::RECORD_SOFT_ERRORS, &Orvane::getSoftErrRec,
                                           &Orvane::getSoftErrRecS, &Orvane::updateSoftErrRec};

template <class Entry>
py::tuple readRing(const RingCalls<Entry>& calls, unsigned word) {
    const ContainerInfo_t ci = containerOf(word);
    std::vector<Entry> entries(orvane::kRecords[calls.record].capacity);
    int count = 0;
    int result = 0;
    {
        py::gil_scoped_release unlocked;
        result = retryIfStale(ci, [&] {
            count = int(entries.size());
            return (library().*calls.all)(ci, entries.data(), count);
        });
    }
    if (result != FRU_SUCCESS) return py::make_tuple(result, py::none());
    py::list out;
    for (int i = 0; i < count; ++i) out.append(toTuple(calls.record, entries[size_t(i)]));
    return py::make_tuple(result, out);
}

template <class Entry>
py::tuple readEntry(const RingCalls<Entry>& calls, unsigned word, int entry) {
    const ContainerInfo_t ci = containerOf(word);
    Entry rec{};
    int result = 0;
    {
        py::gil_scoped_release unlocked;
        result = retryIfStale(ci, [&] { return (library().*calls.one)(ci, &rec, sizeof rec, entry); });
    }
    return result == FRU_SUCCESS ? py::make_tuple(result, toTuple(calls.record, rec)) : py::make_tuple(result, py::none());
}

template <class Entry>
int writeEntry(const RingCalls<Entry>& calls, unsigned word, const py::sequence& values, bool replaceLast,
               int timeoutMs) {
    const ContainerInfo_t ci = containerOf(word);
    Entry rec = fromTuple<Entry>(calls.record, values);
    py::gil_scoped_release unlocked;
    return underUpdateLock(ci, timeoutMs, [&] {
        return (library().*calls.update)(ci, &rec, sizeof rec, replaceLast ? REPLACE_LAST_ENTRY : APPEND_ENTRY);
    });
}

/* Calls `use` with the ring calls of a record name; ValueError for another. */
template <class Use>
auto withRing(const std::string& name, Use use) {
    if (name == orvane::kRecords[orvane::RECORD_INSTALLATION].name) return use(kInstalls);
    if (name == orvane::kRecords[orvane::RECORD_POWER_EVENTS].name) return use(kPowerEvents);
    if (name == orvane::kRecords[orvane::RECORD_SOFT_ERRORS].name) return use(kSoftErrors);
    throw py::value_error(name + " is not a ring record");
}

template <class Record, class Read>
py::tuple readPlain(unsigned word, orvane::RecordName name, Record rec, Read read) {
    const ContainerInfo_t ci = containerOf(word);
    int result = 0;
    {
        py::gil_scoped_release unlocked;
        result = retryIfStale(ci, [&] {
            Record scratch = rec; /* a failed read leaves nothing half-filled */
            const int rc = read(ci, &scratch);
            if (rc == FRU_SUCCESS) rec = scratch;
            return rc;
        });
    }
    return result == FRU_SUCCESS ? py::make_tuple(result, toTuple(name, rec)) : py::make_tuple(result, py::none());
}

py::tuple readRecord(unsigned word, const std::string& name, int instance) {
    using namespace orvane;
    Orvane& lib = library();
    if (name == kRecords[RECORD_MAN].name)
        return readPlain(word, RECORD_MAN, man_rec{}, [&](ContainerInfo_t ci, man_rec* r) { return lib.getManRec(ci, r, sizeof *r); });
    if (name == kRecords[RECORD_POWER_SUMMARY].name)
        return readPlain(word, RECORD_POWER_SUMMARY, FruPowerSummaryRec{}, [&](ContainerInfo_t ci, FruPowerSummaryRec* r) {
            return lib.getPowerSummaryRec(ci, r, sizeof *r);
        });
    if (name == kRecords[RECORD_ECO_CURRENT].name)
        return readPlain(word, RECORD_ECO_CURRENT, FruECOCurRec{},
                         [&](ContainerInfo_t ci, FruECOCurRec* r) { return lib.getECOCurRec(ci, r, sizeof *r); });
    if (name == kRecords[RECORD_TEMPERATURE].name) {
        if (instance < 0 || instance > 255) throw py::value_error("a temperature instance is 0 to 255");
        FruTemperatureRec wanted{};
        wanted.instance = uint8_t(instance);
        return readPlain(word, RECORD_TEMPERATURE, wanted, [&](ContainerInfo_t ci, FruTemperatureRec* r) {
            return lib.getTemperatureRec(ci, r, sizeof *r);
        });
    }
    throw py::value_error(name + " is not a record read whole");
}

int writeRecord(unsigned word, const std::string& name, const py::sequence& values, int timeoutMs) {
    using namespace orvane;
    const ContainerInfo_t ci = containerOf(word);
    Orvane& lib = library();
    if (name == kRecords[RECORD_POWER_SUMMARY].name) {
        FruPowerSummaryRec rec = fromTuple<FruPowerSummaryRec>(RECORD_POWER_SUMMARY, values);
        py::gil_scoped_release unlocked;
        return underUpdateLock(ci, timeoutMs, [&] { return lib.updatePowerSummaryRec(ci, &rec, sizeof rec); });
    }
    if (name == kRecords[RECORD_TEMPERATURE].name) {
        FruTemperatureRec rec = fromTuple<FruTemperatureRec>(RECORD_TEMPERATURE, values);
        py::gil_scoped_release unlocked;
        return underUpdateLock(ci, timeoutMs, [&] { return lib.updateTemperatureRec(ci, &rec, sizeof rec); });
    }
    throw py::value_error(name + " has no whole-record writer");
}

/* The temperature instances a FRU holds, ascending: a lookup in any
 * segment finds a stored instance; it walks the cached list and calls no
 * daemon once the list is built. */
py::list storedTemperatureInstances(unsigned word) {
    using namespace orvane;
    const ContainerInfo_t ci = containerOf(word);
    std::vector<int> instances;
    {
        py::gil_scoped_release unlocked;
        Orvane& lib = library();
        for (int instance = 0; instance <= 255; ++instance) {
            unsigned long long handle = 0;
            if (lib.getPacketHandle(ci, kRecords[RECORD_TEMPERATURE].name, nullptr, instance, handle) == FRU_SUCCESS)
                instances.push_back(instance);
        }
    }
    py::list out;
    for (int instance : instances) out.append(instance);
    return out;
}

/* The instances the FRU's standard layout keeps, held or not. */
py::list layoutTemperatureInstances(unsigned word) {
    using namespace orvane;
    const ContainerInfo_t ci = containerOf(word);
    py::list out;
    for (int slot = 0; slot < kStandardPackets; ++slot)
        if (isTemperatureSlot(slot) && homeSegmentOf(ci, slot) >= 0) out.append(int(kStandardPacketFacts[slot].instance));
    return out;
}

int lockUpdates(unsigned word, int timeoutMs) {
    py::gil_scoped_release unlocked;
    return takeUpdateLock(containerOf(word), timeoutMs);
}

int unlockUpdates(unsigned word) {
    py::gil_scoped_release unlocked;
    return library().unlockContainerUpdates(containerOf(word));
}

py::dict recordShapes() {
    py::dict out;
    for (int r = 0; r < orvane::RECORD_NAMES; ++r) {
        const MemberTable& t = membersOf(orvane::RecordName(r));
        py::list members;
        for (const Member& m : t.members) members.append(py::make_tuple(m.name, m.keyword, m.number, m.width));
        out[t.record] = py::make_tuple(members, orvane::kRecords[r].capacity); /* 0 for a plain record */
    }
    return out;
}

} // namespace

void bindRecords(py::module_& m) {
    m.def("record_shapes", &recordShapes,
          "{record name: ([(member, keyword, is_number, width)], ring capacity or 0)}, in the library's member order.");
    m.def("read_record", &readRecord, py::arg("word"), py::arg("record"), py::arg("instance") = 0,
          "(result, members) of a record read whole; instance selects a temperature packet.");
    m.def("write_record", &writeRecord, py::arg("word"), py::arg("record"), py::arg("members"), py::arg("timeout_ms"),
          "Writes a whole record under the FRU's update lock, waited for at most timeout_ms (negative: the "
          "library's default); the library's result.");
    m.def("read_ring", [](unsigned word, const std::string& name) {
        return withRing(name, [&](const auto& calls) { return readRing(calls, word); });
    }, py::arg("word"), py::arg("record"), "(result, [members, ...]) of a ring, oldest first.");
    m.def("read_entry", [](unsigned word, const std::string& name, int entry) {
        return withRing(name, [&](const auto& calls) { return readEntry(calls, word, entry); });
    }, py::arg("word"), py::arg("record"), py::arg("entry"), "(result, members) of one entry; -1 the newest.");
    m.def("write_entry", [](unsigned word, const std::string& name, const py::sequence& values, bool replaceLast,
                            int timeoutMs) {
        return withRing(name, [&](const auto& calls) { return writeEntry(calls, word, values, replaceLast, timeoutMs); });
    }, py::arg("word"), py::arg("record"), py::arg("members"), py::arg("replace_last"), py::arg("timeout_ms"),
          "Appends an entry (or rewrites the newest) under the FRU's update lock, waited for at most timeout_ms; "
          "the library's result.");
    m.def("temperature_instances", &storedTemperatureInstances, py::arg("word"),
          "The temperature instances the FRU holds, ascending.");
    m.def("layout_temperature_instances", &layoutTemperatureInstances, py::arg("word"),
          "The temperature instances the FRU's standard layout keeps, held or not, in slot order.");
    m.def("lock_updates", &lockUpdates, py::arg("word"), py::arg("timeout_ms"),
          "lockContainerUpdatesWithin (negative timeout_ms: the library's default wait); the library's result.");
    m.def("unlock_updates", &unlockUpdates, py::arg("word"), "unlockContainerUpdates; the library's result.");
}

} // namespace orvane_python
