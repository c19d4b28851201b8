// Result tables with several value columns: difference quotients and the
// text-table output. Column arrays are built completely before they replace
// the old ones, so a refused request leaves the table as it was.
#include "fem_Table_Multicol.h"

#include "detail/record_errors.h"
#include "detail/record_text.h"
#include "ySolveFailure.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stores one abscissa column and a fixed number of value columns, each an owned array of rows
// entries with its own label. The constructor fixes the column count, and ftable_allocate must set
// the row count before values are written. changeValuetoDirivative then replaces the values in
// place, and print writes the table as text after checking that its numbers are finite. Copies are
// deep.
constexpr int kMaxRows = 32767; // the row readers take 16-bit indices

constexpr const char* kBadColumnCount = "Table %s cannot hold %d value columns.";
constexpr const char* kBadRowCount = "Table %s cannot hold %d rows (at most 32767).";
constexpr const char* kOneRowDerivative =
    "Table %s has a single row; a difference quotient needs two.";
constexpr const char* kCannotWrite = "Unable to write the table file %s !";

constexpr const char* kLabelFormat = "%s  ";
constexpr const char* kSizeLine = "%5d %5d\n";
constexpr const char* kValueFormat = "%e  ";

// Closes the file if print leaves early through an exception; on the normal path print closes it
// itself to see the result.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Keeps a null text null, so an unset name or label stays unset in a copy.
char* copy_text(const char* text)
{
    return text != nullptr ? corvex_detail::zero_filled_copy(text) : nullptr;
}

// Difference quotients of v (n >= 2 values) with the step dx.
std::vector<double> difference_quotients(const double* v, int n, double dx)
{
    // The ends use one-sided quotients and the inner rows central ones: 0, 1, 4, 9 with dx = 1
    // gives 1, 2, 4, 5.
    std::vector<double> d(n);
    d[0] = (v[1] - v[0]) / dx;
    for (int r = 1; r + 1 < n; ++r)
        d[r] = (v[r + 1] - v[r - 1]) / (2.0 * dx);
    d[n - 1] = (v[n - 1] - v[n - 2]) / dx;
    return d;
}

} // namespace

fem_Table_Multicol::fem_Table_Multicol(int n_col)
    : periodic(0), name_text(nullptr), rows(0), x(nullptr), columns(nullptr), n_columns(n_col),
      label_x(nullptr), labels(nullptr)
{
    // Tested before the allocations, which need a count of zero or more.
    if (n_col < 0)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    kBadColumnCount, "", n_col);
    // Held by a unique_ptr until labels is allocated, so a failure there does not leak it. Both
    // arrays start with null entries, which the destructor and the later replacements can delete.
    auto new_columns = std::make_unique<double*[]>(n_col);
    labels = new char*[n_col]();
    columns = new_columns.release();
}

// Once the delegated constructor has finished, the object counts as constructed: if a copy below
// throws, the destructor runs and frees what was copied so far. The null entries cover the columns
// not yet reached.
fem_Table_Multicol::fem_Table_Multicol(const fem_Table_Multicol& other)
    : fem_Table_Multicol(other.n_columns)
{
    periodic = other.periodic;
    name_text = copy_text(other.name_text);
    label_x = copy_text(other.label_x);
    rows = other.rows;
    x = corvex_detail::copied_values(other.x, other.rows);
    for (int c = 0; c < n_columns; ++c) {
        columns[c] = corvex_detail::copied_values(other.columns[c], other.rows);
        labels[c] = copy_text(other.labels[c]);
    }
}

fem_Table_Multicol::~fem_Table_Multicol()
{
    delete[] name_text;
    delete[] x;
    delete[] label_x;
    // Relies on n_columns matching the length of both pointer arrays, which is why assignment
    // swaps the three together.
    for (int c = 0; c < n_columns; ++c) {
        delete[] columns[c];
        delete[] labels[c];
    }
    delete[] columns;
    delete[] labels;
}

fem_Table_Multicol& fem_Table_Multicol::operator=(const fem_Table_Multicol& other)
{
    if (this != &other) {
        // The copy does all the allocating; the swaps then hand it the old arrays, which it frees
        // at the end of the block. The column count may change here.
        fem_Table_Multicol copy(other);
        std::swap(periodic, copy.periodic);
        std::swap(name_text, copy.name_text);
        std::swap(rows, copy.rows);
        std::swap(x, copy.x);
        std::swap(columns, copy.columns);
        std::swap(n_columns, copy.n_columns);
        std::swap(label_x, copy.label_x);
        std::swap(labels, copy.labels);
    }
    return *this;
}

// Gives every column n zeros and drops the old values; the name and the labels stay.
void fem_Table_Multicol::ftable_allocate(int n)
{
    if (n < 0 || n > kMaxRows)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    kBadRowCount, corvex_detail::printable(name_text), n);
    std::vector<std::unique_ptr<double[]>> fresh;
    fresh.reserve(n_columns + 1);
    // One array more than there are value columns: the last, at index n_columns, becomes x.
    for (int c = 0; c <= n_columns; ++c)
        fresh.push_back(std::make_unique<double[]>(n));
    delete[] x;
    x = fresh[n_columns].release();
    for (int c = 0; c < n_columns; ++c) {
        delete[] columns[c];
        columns[c] = fresh[c].release();
    }
    rows = n;
}

void fem_Table_Multicol::set_name(const char* text)
{
    corvex_detail::replace_text(name_text, text);
}

void fem_Table_Multicol::set_label_x(const char* text)
{
    corvex_detail::replace_text(label_x, text);
}

void fem_Table_Multicol::set_label_y(int c, const char* text)
{
    // Checked first, because labels[c] is already read to pass the slot to replace_text.
    corvex_detail::check_index(c, n_columns, "the labels of table", name_text);
    corvex_detail::replace_text(labels[c], text);
}

void fem_Table_Multicol::x_set_value(int r, double v)
{
    corvex_detail::check_index(r, rows, "the rows of table", name_text);
    x[r] = v;
}

double fem_Table_Multicol::x_value(short r) const
{
    corvex_detail::check_index(r, rows, "the rows of table", name_text);
    return x[r];
}

void fem_Table_Multicol::y_set_value(int c, int r, double v)
{
    // The column comes first and the row second, in the arguments as in the checks; both are
    // checked before columns[c] is followed.
    corvex_detail::check_index(c, n_columns, "the columns of table", name_text);
    corvex_detail::check_index(r, rows, "the rows of table", name_text);
    columns[c][r] = v;
}

double fem_Table_Multicol::y_value(int c, short r) const
{
    corvex_detail::check_index(c, n_columns, "the columns of table", name_text);
    corvex_detail::check_index(r, rows, "the rows of table", name_text);
    return columns[c][r];
}

// Replaces each value column by its difference quotients, with dx taken as the spacing of all
// rows. The x column is neither read nor changed, and an empty table is left alone.
void fem_Table_Multicol::changeValuetoDirivative(double dx)
{
    if (rows == 0)
        return;
    if (rows == 1)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    kOneRowDerivative, corvex_detail::printable(name_text));
    // The quotients go to a separate buffer first: writing in place would overwrite v[r - 1]
    // before row r reads it.
    for (int c = 0; c < n_columns; ++c) {
        const std::vector<double> d = difference_quotients(columns[c], rows, dx);
        std::copy(d.begin(), d.end(), columns[c]);
    }
}

void fem_Table_Multicol::print(const char* path) const
{
    using corvex_detail::printable;
    // A value that is not finite is no result: the table is not written.
    const std::string phase = std::string("the table ") + printable(name_text);
    // These checks come before fopen, since opening with "w" empties an existing file.
    ydetail::require_finite(x, rows, phase.c_str());
    for (int c = 0; c < n_columns; ++c)
        ydetail::require_finite(columns[c], rows, phase.c_str());
    // A null path skips fopen and ends in the same error as a file that cannot be opened.
    std::unique_ptr<std::FILE, FileCloser> file(path != nullptr ? std::fopen(path, "w") : nullptr);
    if (!file)
        corvex_detail::report_error(corvex_detail::kFileErrorType, corvex_detail::kFileErrorCode,
                                    kCannotWrite, printable(path));
    std::FILE* f = file.get();
    std::fprintf(f, kLabelFormat, printable(label_x));
    for (int c = 0; c < n_columns; ++c)
        std::fprintf(f, kLabelFormat, printable(labels[c]));
    std::fprintf(f, "\n");
    // The size line follows the labels and counts value columns only, so each row below holds
    // n_columns + 1 numbers.
    std::fprintf(f, kSizeLine, rows, n_columns);
    for (int r = 0; r < rows; ++r) {
        std::fprintf(f, kValueFormat, x[r]);
        for (int c = 0; c < n_columns; ++c)
            std::fprintf(f, kValueFormat, columns[c][r]);
        std::fprintf(f, "\n");
    }
    // Must be read before fclose, after which the stream can no longer be used.
    const bool write_failed = std::ferror(f) != 0;
    // fclose writes out what is still buffered, so it can fail even when the earlier writes went
    // well. It stands first in the condition so that it runs in either case, and release keeps
    // FileCloser from closing the file a second time.
    if (std::fclose(file.release()) != 0 || write_failed)
        corvex_detail::report_error(corvex_detail::kFileErrorType, corvex_detail::kFileErrorCode,
                                    kCannotWrite, printable(path));
}
