/*
 * text_table.h - columns of text aligned for people: each column as wide as
 * its widest cell, two spaces between columns, no trailing spaces. Plain
 * lines may stand between the rows, so that rows under several headings
 * still align.
 */
#ifndef ORVANE_TOOL_TEXT_TABLE_H
#define ORVANE_TOOL_TEXT_TABLE_H

#include <ostream>
#include <string>
#include <vector>

class TextTable {
public:
    void addRow(std::vector<std::string> cells);
    /* A line printed as it stands, between the aligned rows. */
    void addLine(std::string line);
    /* Every row, each line prefixed by indent. */
    void print(std::ostream& out, const std::string& indent = std::string()) const;

private:
    struct Row {
        bool plain;
        std::vector<std::string> cells; /* a plain line is its one cell */
    };
    std::vector<Row> rows_;
};

#endif
