/*
 * journals.cpp - a FRU's migration journals as the library lists them, and
 * whether its last listing found another process's maintenance in
 * progress. Both read the state folder or the library's own marks; neither
 * changes anything.
 */
#include <vector>

#include "bindings.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

/* (result, [(path, state), ...]) of listJournals; the list grows to the
 * count the library reports when the first guess is short. */
py::tuple journals(unsigned word) {
    const ContainerInfo_t ci = containerOf(word);
    std::vector<OrvaneJournalFile> files(4);
    int result = 0;
    int count = 0;
    {
        py::gil_scoped_release unlocked;
        for (int attempt = 0; attempt < 3; ++attempt) {
            count = int(files.size());
            result = library().listJournals(ci, files.data(), count);
            if (result != FRU_BUFFER_TOO_SMALL) break;
            files.resize(size_t(count) + 4); /* one may have been added meanwhile */
        }
    }
    if (result != FRU_SUCCESS) return py::make_tuple(result, py::none());
    py::list out;
    for (int i = 0; i < count; ++i) out.append(py::make_tuple(std::string(files[size_t(i)].path), files[size_t(i)].state));
    return py::make_tuple(result, out);
}

py::tuple maintenanceInProgress(unsigned word) {
    bool inProgress = false;
    int result = 0;
    {
        py::gil_scoped_release unlocked;
        result = library().getMaintenanceInProgress(containerOf(word), inProgress);
    }
    return py::make_tuple(result, inProgress);
}

} // namespace

void bindJournals(py::module_& m) {
    m.def("journals", &journals, py::arg("word"),
          "(result, [(path, state number), ...]) of the FRU's pending and set-aside journal files.");
    m.def("maintenance_in_progress", &maintenanceInProgress, py::arg("word"),
          "(result, bool): whether the FRU's last listing found another process's maintenance in progress.");
}

} // namespace orvane_python
