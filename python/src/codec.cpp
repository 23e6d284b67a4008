/*
 * codec.cpp - the packet tag codec, the FRU location paths, the text form
 * of a FRU address and the names of the library's result codes, as plain
 * functions. Pure computations: no daemon call, so the GIL is kept.
 *
 * A tag travels as its stored bytes (1 to 6, as many as its size); the
 * decoders take up to the 8 bytes of a tag cell, the rest zero.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <pybind11/stl.h>

#include "bindings.h"
#include "fru_address_text.h"
#include "fru_kinds.h"
#include "fru_location.h"
#include "fru_results.h"
#include "record_catalogue.h"
#include "stored_tag.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

tag_cell_t cellOf(const py::bytes& tag) {
    const std::string bytes = tag;
    if (bytes.empty() || bytes.size() > sizeof(tag_cell_t::bytes))
        throw py::value_error("a tag is 1 to 8 bytes");
    tag_cell_t cell{};
    std::memcpy(cell.bytes, bytes.data(), bytes.size());
    return cell;
}

/* The tag's stored bytes, or None when the codec refuses the fields. */
py::object makeTag(int type, long long dense, long long length) {
    if (dense < 0 || length < 0 || dense > 0xFFFFFFFFLL || length > 0xFFFFFFFFLL) return py::none();
    tag_cell_t cell{};
    if (mk_tag(type, unsigned(dense), unsigned(length), &cell) < 0) return py::none();
    unsigned char stored[orvane::kStoredTagMaxBytes];
    const int size = orvane::storedTagBytes(cell, stored);
    return py::bytes(reinterpret_cast<const char*>(stored), size_t(size));
}

/* Stored tag bytes back into their cell form. */
tag_cell_t cellOfStored(const py::bytes& tag) {
    cellOf(tag); /* refuses what no cell can hold */
    const std::string bytes = tag;
    return orvane::tagCellOfStored(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

/* (type, dense, payload length, record name or None); type -1 when the
 * bytes are no tag. */
py::tuple decodeTag(const py::bytes& tag) {
    tag_cell_t cell = cellOfStored(tag);
    const int type = get_tag_type(&cell);
    if (type < 0) return py::make_tuple(-1, -1, -1, py::none());
    py::object record = py::none();
    for (const orvane::RecordFacts& r : orvane::kRecords) {
        tag_cell_t known{};
        if (mk_tag(r.tag.type, r.tag.dense, r.tag.payloadLength, &known) > 0 && tags_equal(known, cell)) {
            record = py::str(r.name);
            break;
        }
    }
    return py::make_tuple(type, get_tag_dense(&cell), get_payload_length(&cell), record);
}

py::object fruPath(int kind, int index1, int index2) {
    if (kind < 0 || kind > 255 || index1 < 0 || index1 > 255 || index2 < 0 || index2 > 255) return py::none();
    char path[orvane::location::kPathBytes] = {};
    ContainerInfo_t ci{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
    if (library().getFRUPath(ci, path) != FRU_SUCCESS) return py::none();
    return py::str(path);
}

std::vector<unsigned> pathAddresses(const std::string& path) {
    orvane::location::Address found[ORVANE_FRU_KINDS];
    const int count = orvane::location::addressesOfPath(path.c_str(), found, ORVANE_FRU_KINDS);
    std::vector<unsigned> words;
    for (int i = 0; i < count && i < ORVANE_FRU_KINDS; ++i)
        words.push_back(orvane::location::addressWord(found[i].kind, found[i].index1, found[i].index2));
    return words;
}

/* The address word "KIND:INDEX1:INDEX2" names, or None outside the grammar. */
py::object parseAddress(const std::string& text) {
    ContainerInfo_t ci{};
    if (orvaneParseAddress(text.data(), text.size(), &ci) != FRU_SUCCESS) return py::none();
    return py::int_(orvane::location::addressWord(ci.kind, ci.index1, ci.index2));
}

/* (name, meaning) of a result code, or None for one the library does not
 * define. */
py::object resultText(int code) {
    const char* name = orvaneResultName(code);
    if (name == nullptr) return py::none();
    return py::make_tuple(name, orvaneResultMeaning(code));
}

} // namespace

void bindCodec(py::module_& m) {
    m.def("make_tag", &makeTag, py::arg("type"), py::arg("dense"), py::arg("payload_length"));
    m.def("decode_tag", &decodeTag, py::arg("tag"));
    m.def("tag_size", [](int type) { return get_tag_size(type); }, py::arg("type"));
    m.def("tag_letter", [](int type) { return std::string(get_tagtype_str(type)); }, py::arg("type"));
    m.def("tags_equal", [](const py::bytes& a, const py::bytes& b) {
        return tags_equal(cellOfStored(a), cellOfStored(b)) == 1;
    }, py::arg("a"), py::arg("b"));
    m.def("fru_path", &fruPath, py::arg("kind"), py::arg("index1"), py::arg("index2"));
    m.def("path_addresses", &pathAddresses, py::arg("path"));
    m.def("parse_address", &parseAddress, py::arg("text"));
    m.def("result_text", &resultText, py::arg("code"));
}

} // namespace orvane_python
