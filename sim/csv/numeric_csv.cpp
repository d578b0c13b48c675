/*
 * Reads chosen columns of comma-separated text into rows of doubles, with errors that name the
 * line. readCsv() first maps the wanted columns to header positions and then applies that map to
 * the data lines, so callers address values by their place in the wanted list, not in the file.
 * readCsvFile() puts openCsvFile() in front and adds the path to the errors.
 */
#include "numeric_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace csv {

namespace {

std::string trim(const std::string &s) {
    // Stripping the carriage return lets lines with CRLF ends parse like the others.
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Splits at each comma, with no notion of quotes. Empty fields count, also after a last comma:
// "1,,2," gives four fields.
std::vector<std::string> splitFields(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t c = line.find(',', start);
        fields.push_back(trim(line.substr(start, c == std::string::npos ? std::string::npos : c - start)));
        if (c == std::string::npos) return fields;
        start = c + 1;
    }
}

std::string lineError(size_t line, const std::string &what) { return "line " + std::to_string(line) + ": " + what; }

} // namespace

bool readCsv(std::istream &in, const std::vector<Column> &wanted, Table &table, std::string &error) {
    table = Table();
    std::string line;
    if (!std::getline(in, line) || trim(line).empty()) {
        error = lineError(1, "empty file, expected a header line");
        return false;
    }
    const std::vector<std::string> header = splitFields(line);
    for (const Column &c : wanted) {
        int found = -1;
        for (size_t k = 0; k < header.size() && found < 0; ++k)
            if (header[k] == c.name) found = int(k);
        if (found < 0 && !c.optional) {
            error = lineError(1, "missing column '" + c.name + "'");
            return false;
        }
        // An absent optional column still gets its -1 entry, so index stays parallel to wanted. If
        // a name occurs twice in the header, the first one is taken.
        table.index.push_back(found);
    }
    size_t lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (trim(line).empty()) continue;
        const std::vector<std::string> fields = splitFields(line);
        if (fields.size() != header.size()) {
            error = lineError(lineNo, "expected " + std::to_string(header.size()) + " fields, found " +
                                          std::to_string(fields.size()));
            return false;
        }
        // NaN stays in place for an absent optional column and for an allowed empty field.
        std::vector<double> row(wanted.size(), NAN);
        for (size_t w = 0; w < wanted.size(); ++w) {
            if (table.index[w] < 0) continue;
            const std::string &f = fields[size_t(table.index[w])];
            const Column &c = wanted[w];
            if (f.empty() && c.mayBeEmpty) continue;
            char *end = nullptr;
            // strtod() sets errno on a range error but does not clear it on success.
            errno = 0;
            double v = std::strtod(f.c_str(), &end);
            // An empty field needs its own test, since end then points at the terminating zero
            // just as after a full parse; for 12abc it points at the a.
            if (f.empty() || *end) {
                error = lineError(lineNo, "column '" + c.name + "' is not a number: '" + f + "'");
                return false;
            }
            bool finite = std::isfinite(v) && errno != ERANGE; // 1e400 reads as inf with ERANGE
            if (errno == ERANGE && std::fabs(v) < 1.0) finite = true; // underflow to a tiny number
            if (!finite && !c.mayBeNonFinite) {
                error = lineError(lineNo, "column '" + c.name + "' is not a finite number: '" + f + "'");
                return false;
            }
            row[w] = v;
        }
        table.rows.push_back(std::move(row));
        table.lines.push_back(lineNo);
    }
    if (table.rows.empty()) {
        error = lineError(lineNo + 1, "no rows after the header");
        return false;
    }
    return true;
}

bool openCsvFile(const std::string &path, std::ifstream &in, std::string &error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a directory, not a CSV file";
        return false;
    }
    in.open(path);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    return true;
}

bool readCsvFile(const std::string &path, const std::vector<Column> &wanted, Table &table, std::string &error) {
    std::ifstream in;
    if (!openCsvFile(path, in, error)) return false;
    if (!readCsv(in, wanted, table, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace csv
