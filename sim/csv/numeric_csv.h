// The one reader of numeric CSV files for every tool (board-sim's recorded motion, imu-replay,
// track-report): a header line naming the columns, then one row per line.
//
// Refused, with the line named: a file that is empty, a directory or unreadable; a missing
// column; a row with more or fewer fields than the header; a field of a wanted column that is not
// a finite number (nan, inf, 1e400, text), unless the column allows it; no rows at all. Blank lines
// are skipped; columns not asked for are not looked at beyond the count of fields.
#pragma once
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace csv {

struct Column {
    std::string name;
    bool optional = false;       // may be missing from the header (its index is then -1)
    bool mayBeEmpty = false;     // an empty field reads as NaN
    bool mayBeNonFinite = false; // nan and inf are kept (the caller judges them)
};

struct Table {
    std::vector<int> index;                // per wanted column: its position in the header, or -1
    std::vector<std::vector<double>> rows; // per row: the wanted columns' values, in wanted order
    std::vector<size_t> lines;             // per row: its line in the file (the header is line 1)
    bool has(size_t wanted) const { return index[wanted] >= 0; }
};

// On failure returns false with `error` = "line N: what".
bool readCsv(std::istream &in, const std::vector<Column> &wanted, Table &table, std::string &error);
// The same with `error` = "PATH: line N: what" (or "PATH: what" for a file that cannot be read).
bool readCsvFile(const std::string &path, const std::vector<Column> &wanted, Table &table, std::string &error);
// Opens a file for one of the readers above; false with `error` = "PATH: what" for a directory
// (which std::ifstream opens and reads as empty) or a file that cannot be read.
bool openCsvFile(const std::string &path, std::ifstream &in, std::string &error);

} // namespace csv
