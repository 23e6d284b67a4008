/*
 * Added rows are only stored; print walks them twice, first to find each column's width, then to
 * write the padded lines.
 */
#include "text_table.h"

#include <algorithm>

void TextTable::addRow(std::vector<std::string> cells) {
    rows_.push_back(Row{false, std::move(cells)});
}

void TextTable::addLine(std::string line) {
    rows_.push_back(Row{true, {std::move(line)}});
}

void TextTable::print(std::ostream& out, const std::string& indent) const {
    std::vector<size_t> widths;
    for (const Row& row : rows_) {
        if (row.plain) continue;
        if (widths.size() < row.cells.size()) widths.resize(row.cells.size(), 0);
        for (size_t c = 0; c < row.cells.size(); ++c) widths[c] = std::max(widths[c], row.cells[c].size());
    }
    for (const Row& row : rows_) {
        if (row.plain) {
            // A plain line gets no indent and has no say in the widths.
            out << row.cells.front() << "\n";
            continue;
        }
        std::string line = indent;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            if (c) line += "  ";
            line += row.cells[c];
            // Beside a cell "abcd", "ab" gets two padding spaces before the separator.
            if (c + 1 < row.cells.size()) line.append(widths[c] - row.cells[c].size(), ' ');
        }
        out << line << "\n";
    }
}
