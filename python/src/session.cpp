/*
 * session.cpp - which daemon door and which maintenance setting the process
 * uses, and the FRU addresses of the chassis behind the door.
 *
 * The door (QELD_DOOR) and the library's maintenance switch are settings of
 * the whole process, and the library's cached packet lists are kept by
 * container number whatever the door. So every open Chassis of a process
 * shares one setting: a Chassis that asks for another door or another
 * maintenance setting while one is open is refused (whether it may write
 * is the Chassis' own affair, not the library's), and when the setting
 * does change (no Chassis open), every cached list is dropped so that
 * nothing read through the old door, or without maintenance, is served
 * under the new one. Guarded by one mutex; the scan runs with the GIL
 * released.
 *
 * The library keys its locks and journals by the door's canonical path
 * (symlinks and dots resolved), in the state folder of its options, so the door is
 * handed over as the package resolved it and the state folder is left to
 * the process's own setting, which every process using the daemon sets
 * alike.
 */
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "bindings.h"
#include "fru_kinds.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

struct Setting {
    std::string door;
    bool maintain = false;
    bool operator!=(const Setting& other) const { return door != other.door || maintain != other.maintain; }
};

struct Session {
    std::mutex lock;
    Setting applied;     /* what the process runs with now */
    bool everApplied = false;
    int open = 0;        /* Chassis objects using `applied` */
    std::string initialDoor;       /* QELD_DOOR as the process started */
    int initialMaintenance = 1;    /* the library's maintenance option as the process started */
    std::vector<unsigned> addresses; /* of the chassis; scanned once */
    bool scanned = false;
};

Session& session() {
    static Session* s = [] {
        Session* made = new Session;
        made->initialDoor = QELD_DOOR != nullptr ? QELD_DOOR : "";
        OrvaneOptions options{};
        options.size = sizeof options;
        if (Orvane::getOptions(options) == FRU_SUCCESS) made->initialMaintenance = options.maintenance;
        return made;
    }();
    return *s;
}

/* The one place the maintenance switch reaches the library: its
 * maintenance option, which holds for the enumerations that start
 * afterwards. A maintaining Chassis gives the process's own setting back
 * (ORVANE_MAINTENANCE=off keeps it off); the other options (the state
 * folder) stay as the process has them. */
void applyMaintenance(const Session& s, bool maintain) {
    OrvaneOptions options{};
    options.size = sizeof options;
    if (Orvane::getOptions(options) != FRU_SUCCESS) return;
    options.maintenance = maintain ? s.initialMaintenance : 0;
    Orvane::setOptions(options);
}

/* Every address the daemon numbers, as the library enumerates them. */
std::vector<unsigned> scanChassis() {
    std::vector<uint32_t> found(size_t(orvaneChassisAddresses(nullptr, 0)));
    found.resize(std::min(found.size(), size_t(orvaneChassisAddresses(found.data(), int(found.size()))))); /* never grows */
    return std::vector<unsigned>(found.begin(), found.end());
}

const std::vector<unsigned>& chassisAddresses(Session& s) {
    if (!s.scanned) {
        s.addresses = scanChassis();
        s.scanned = true;
    }
    return s.addresses;
}

void dropCachedLists(Session& s) {
    Orvane& lib = library();
    for (unsigned word : chassisAddresses(s)) lib.refreshContainerCache(containerOf(word));
}

/* Empty when the setting is taken, else why it is refused. */
std::string takeSetting(Session& s, const Setting& wanted) {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.open > 0 && wanted != s.applied)
        return "another Chassis of this process is open on door " + s.applied.door +
               (s.applied.maintain ? " with maintenance on" : " with maintenance off");
    if (!s.everApplied || wanted != s.applied) {
        s.applied = wanted;
        s.everApplied = true;
        QELD_DOOR = s.applied.door.c_str(); /* the string lives as long as the session */
        applyMaintenance(s, wanted.maintain);
        dropCachedLists(s);
    }
    ++s.open;
    return std::string();
}

py::object openSession(const std::string& door, bool maintain) {
    Session& s = session();
    Setting wanted;
    wanted.door = door;
    wanted.maintain = maintain;
    std::string refusal;
    {
        py::gil_scoped_release unlocked;
        refusal = takeSetting(s, wanted);
    }
    if (refusal.empty()) return py::none();
    return py::str(refusal);
}

void closeSession() {
    Session& s = session();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.open > 0) --s.open;
}

py::list addressList() {
    Session& s = session();
    std::vector<unsigned> words;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(s.lock);
        words = chassisAddresses(s);
    }
    py::list out;
    for (unsigned word : words) out.append(word);
    return out;
}

py::dict statistics() {
    OrvaneStatistics stats{};
    {
        py::gil_scoped_release unlocked;
        library().getStatistics(stats);
    }
    py::dict out;
    out["enumerations"] = stats.enumerations;
    out["enumeration_failures"] = stats.enumerationFailures;
    out["migrations"] = stats.migrations;
    out["rollbacks"] = stats.rollbacks;
    out["journal_recoveries"] = stats.journalRecoveries;
    out["journals_set_aside"] = stats.journalsSetAside;
    py::dict byCode;
    for (int i = 1; i < 17; ++i)
        if (stats.daemonErrors[i] != 0) byCode[py::int_(-i)] = stats.daemonErrors[i];
    out["daemon_errors"] = byCode;
    return out;
}

} // namespace

void bindSession(py::module_& m) {
    m.def("open_session", &openSession, py::arg("door"), py::arg("maintain"),
          "Takes the process's door and maintenance setting for one Chassis; None, or why it is refused.");
    m.def("close_session", &closeSession, "Gives back one Chassis's use of the setting.");
    m.def("chassis_addresses", &addressList, "The address words the daemon resolves, ascending.");
    m.def("statistics", &statistics, "The library's counters.");
    m.def("current_door", [] { return std::string(QELD_DOOR != nullptr ? QELD_DOOR : ""); });
    m.def("initial_door", [] { return session().initialDoor; }, "QELD_DOOR as the process started.");
}

} // namespace orvane_python
