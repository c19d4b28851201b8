// Text table read back from the solvers' result tables: a line of column
// names, a line "rows columns", then one line of numbers per row. The first
// column (time or parameter) is counted among the columns like any other.
#pragma once

#include <string>
#include <vector>

class KORTable {
public:
    char* name_text; // owned; no member sets it, so it stays null
    int nrows;       // row count from the file's second line
    int ncols;       // number of column names held
    std::vector<std::string> col_names;
    std::vector<std::vector<double>> table_rows;

    KORTable();
    KORTable(const KORTable& other);
    KORTable& operator=(const KORTable& other);
    ~KORTable();

    // Appends the table in `path` to this one. Returns 0 when the file has
    // the table layout, 1 otherwise: a missing file says nothing, a layout
    // mismatch prints "Format is wrong!" and keeps what was read so far.
    int load_file(const char* path);

    int row();
    int col();
    char* name();
    // Values of row i; an empty vector when i is not a row held.
    std::vector<double>& row_values(int i);

    // Append each blank- or tab-separated token of `line` to `out`, read
    // as text, as an integer or as a double (as far as the token forms a
    // number; 0 when it does not begin with one).
    static void simple_tokenizer_string(std::string line, std::vector<std::string>& out);
    static void simple_tokenizer_int(std::string line, std::vector<int>& out);
    static void simple_tokenizer_double(std::string line, std::vector<double>& out);
};
