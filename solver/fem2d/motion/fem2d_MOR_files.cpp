// The files of a reduced-order model: the basis file (".morbs"), the
// snapshot dump, and the two digital-twin tables it reads, with the
// bilinear interpolation in the force table. Table rows are addressed
// with 16-bit numbers elsewhere, so a table holds at most 32767 rows.
#include "fem2d_MOR.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kBasisExtension = ".morbs";
constexpr const char* kSnapshotFile = "snapshots.txt";
constexpr const char* kTorqueTableFile = "table_velocity_torque_pod.txt";
constexpr const char* kForceTableFile = "force_tabel.txt";
constexpr int kMaxTableRows = 32767;
constexpr int kLineLimit = 1024;
// Absolute distance, in the table's own units, below which two coordinates count as the same grid
// line. cell_of and near both use it, so a line picked by the first is found again by the second.
constexpr double kGridEps = 1e-9;

struct FileCloser {
    // The result of fclose is dropped, so a write that has to be checked must be flushed before
    // the handle goes out of scope. unique_ptr skips the deleter for a null pointer, so a failed
    // fopen closes nothing.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Never returns an empty handle: a failed open throws, with `what` naming the kind of file in the
// message. Callers can therefore use the result without a check.
File open_or_throw(const std::string& path, const char* mode, const char* what)
{
    File f(std::fopen(path.c_str(), mode));
    if (!f)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced-order model: cannot open the %s %s", what, path.c_str());
    return f;
}

// Writes "\\\n" before every fifth value of the file (the count runs over
// the whole file).
class ValueWriter {
public:
    explicit ValueWriter(std::FILE* f) : f_(f) {}
    void before_value()
    {
        // The break goes before a value, not after one, so the last value is never followed by a
        // dangling continuation. With 3 values per basis vector, the first break comes before the
        // sixth value, inside the second vector.
        if (written_ != 0 && written_ % 5 == 0)
            std::fputs("\\\n", f_);
        ++written_;
    }

private:
    std::FILE* f_;
    long written_ = 0;
};

// One table text read as the digital-twin tables are laid out: a header
// line, the row count ("%d"), then rows of `columns` decimal numbers; a
// line with fewer numbers keeps its row's zeros.
struct TableText {
    int rows = 0;
    std::vector<std::vector<double>> values; // rows x columns, zero where a line was short
};

// Callers pass 2 or 3 for `columns`: the token buffer holds three entries, and any count other
// than 2 is scanned as three. Further text on a row is ignored.
TableText read_table_text(const std::string& path, int columns)
{
    File f = open_or_throw(path, "r", "table");
    char line[kLineLimit];
    // The second read overwrites the first, so the header is skipped unread and `line` holds the
    // row count afterwards.
    if (!std::fgets(line, sizeof line, f.get()) || !std::fgets(line, sizeof line, f.get()))
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced-order model: table %s ends before its row count", path.c_str());
    TableText t;
    if (std::sscanf(line, "%d", &t.rows) != 1 || t.rows < 1 || t.rows > kMaxTableRows)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced-order model: table %s: row count must be 1 to %d", path.c_str(),
                           kMaxTableRows);
    t.values.assign(static_cast<std::size_t>(t.rows),
                    std::vector<double>(static_cast<std::size_t>(columns), 0.0));
    // A file that ends early is accepted: the remaining rows keep the zeros assigned above, and
    // t.rows stays at the declared count.
    for (int r = 0; r < t.rows && std::fgets(line, sizeof line, f.get()); ++r) {
        char tokens[3][64];
        const int found =
            columns == 2 ? std::sscanf(line, "%63s %63s", tokens[0], tokens[1])
                         : std::sscanf(line, "%63s %63s %63s", tokens[0], tokens[1], tokens[2]);
        // A blank or short line still uses up its row number. None of its numbers are taken, so
        // "5" in a two-column table gives 0 0, not 5 0.
        if (found < columns)
            continue;
        for (int c = 0; c < columns; ++c) {
            char* end = nullptr;
            const double v = std::strtod(tokens[c], &end);
            // The whole token must be consumed: "1.5x" is rejected, where scanning with "%lf"
            // would have taken 1.5 and left the rest.
            if (end == tokens[c] || *end != '\0')
                throw yException2D(
                    planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                    "Reduced-order model: table %s, data row %d: \"%s\" is not a number",
                    path.c_str(), r + 1, tokens[c]);
            t.values[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = v;
        }
    }
    return t;
}

// The grid cell around v on the sorted distinct values: lo <= v < hi, the
// last line taking the cell below it; v is clamped to the grid first.
void cell_of(std::vector<double> values, double& v, double& lo, double& hi)
{
    // Sorting is done on a by-value copy, so the caller's columns stay aligned row by row. At
    // least one value is needed, because front() and back() are read below.
    std::sort(values.begin(), values.end());
    std::vector<double> lines;
    for (const double x : values)
        if (lines.empty() || x - lines.back() >= kGridEps)
            lines.push_back(x);
    v = std::clamp(v, lines.front(), lines.back());
    lo = hi = lines.front();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (v >= lines[i] - kGridEps || i == 0) {
            lo = lines[i];
            hi = lines[i + 1];
        }
}

bool near(double a, double b)
{
    return std::fabs(a - b) < kGridEps;
}

} // namespace

int fem2d_MOR::save_basis()
{
    const std::string path = std::string(sys->case_name()) + kBasisExtension;
    File f = open_or_throw(path, "w+", "basis file");
    std::fprintf(f.get(), "Basis File VERSION {V%f}\n\n", sys->input_version);
    std::fprintf(f.get(), "%5d  %5d  %5d\n\n", num_basis, num_dofs, is_complex ? 1 : 0);
    ValueWriter values(f.get());
    for (int j = 0; j < num_basis; ++j) {
        std::fprintf(f.get(), "%d \n", j);
        for (int i = 0; i < num_dofs; ++i) {
            // A complex pair counts as one value, so a line holds up to five pairs.
            values.before_value();
            if (is_complex)
                std::fprintf(f.get(), "(%15.8e %15.8e )", complex_basis[j][i].real(),
                             complex_basis[j][i].imag());
            else
                std::fprintf(f.get(), "%15.8e ", real_basis[j][i]);
        }
        std::fputs("\n", f.get());
    }
    // Buffered output is pushed out here, while a failure can still be reported as an exception.
    if (std::fflush(f.get()) != 0)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced-order model: cannot write the basis file %s", path.c_str());
    return 0;
}

void fem2d_MOR::write_solution_array_tofile(fem2d_SolutionList* list)
{
    if (!list || !list->first)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced-order model: no snapshot to write");
    num_dofs = list->first->num_dofs;
    // Every snapshot is checked before the file is opened, because "w+" empties an existing file:
    // a bad snapshot leaves the earlier dump intact.
    for (const fem2d_Solution* s = list->first; s; s = s->next)
        if (!s->nodal_values || s->num_points < mesh->points->count)
            throw yException2D(
                planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                "Reduced-order model: snapshot of sample %d holds no values for the %d points",
                s->sample, mesh->points->count);
    File f = open_or_throw(planix_detail::join_path(sys->project_folder, kSnapshotFile), "w+",
                           "snapshot file");
    // The dump is a matrix with one text line per point and one column per snapshot, in list
    // order. Points whose first dof number is negative get no line, so line numbers are not point
    // ids.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->current_dof_number[0] < 0)
            continue;
        for (const fem2d_Solution* s = list->first; s; s = s->next)
            std::fprintf(f.get(), "%15.8e ", s->nodal_values[p->id]);
        std::fputs("\n", f.get());
    }
}

// The argument is ignored; the file name is fixed within the project folder. The old table is
// deleted only once the new one is filled, so an exception while reading leaves torque_table as it
// was.
void fem2d_MOR::load_table_torque(char*)
{
    const TableText t =
        read_table_text(planix_detail::join_path(sys->project_folder, kTorqueTableFile), 2);
    auto table = std::make_unique<fem_Table>();
    table->ftable_allocate(t.rows);
    for (int r = 0; r < t.rows; ++r) {
        table->x_set_value(r, t.values[static_cast<std::size_t>(r)][0]);
        table->y_set_value(r, t.values[static_cast<std::size_t>(r)][1]);
    }
    delete torque_table;
    torque_table = table.release();
}

void fem2d_MOR::load_table_torque_multicol(char*)
{
    const TableText t =
        read_table_text(planix_detail::join_path(sys->project_folder, kForceTableFile), 3);
    auto table = std::make_unique<fem_Table_Multicol>(2);
    table->ftable_allocate(t.rows);
    for (int r = 0; r < t.rows; ++r) {
        const std::vector<double>& row = t.values[static_cast<std::size_t>(r)];
        table->x_set_value(r, row[0]);
        // The second number of a row goes to column 0 and the third to column 1. intepolation2
        // relies on this order, taking column 0 as the y coordinate and column 1 as the value.
        table->y_set_value(0, r, row[1]);
        table->y_set_value(1, r, row[2]);
    }
    delete force_table;
    force_table = table.release();
}

// Bilinear interpolation over scattered rows: cell_of finds the cell, a scan finds the rows at its
// corners, and the weights blend their values. Points outside the grid take the value at its
// border, since x and y are clamped. Without a usable table the result is 0.
double fem2d_MOR::intepolation2(double x, double y)
{
    const fem_Table_Multicol* t = force_table;
    if (!t || t->rows < 1 || t->n_columns < 2)
        return 0.0;
    const int n = t->rows;
    const double* X = t->x;
    const double* Y = t->columns[0];
    const double* Z = t->columns[1];
    double x_lo, x_hi, y_lo, y_hi;
    cell_of(std::vector<double>(X, X + n), x, x_lo, x_hi);
    cell_of(std::vector<double>(Y, Y + n), y, y_lo, y_hi);
    int r11 = 0, r21 = 0, r12 = 0, r22 = 0;
    for (int r = 0; r < n; ++r) {
        // Where two rows share a corner, the later one wins. On a one-line grid x_lo equals x_hi,
        // so the first and third tests catch the matches and r21 and r22 stay 0; their weight tx
        // is 0 as well, so row 0 adds nothing.
        if (near(X[r], x_lo) && near(Y[r], y_lo))
            r11 = r;
        else if (near(X[r], x_hi) && near(Y[r], y_lo))
            r21 = r;
        else if (near(X[r], x_lo) && near(Y[r], y_hi))
            r12 = r;
        else if (near(X[r], x_hi) && near(Y[r], y_hi))
            r22 = r;
    }
    // A grid of one line in x or y interpolates along the other alone.
    const double tx = x_hi > x_lo ? (x - x_lo) / (x_hi - x_lo) : 0.0;
    const double ty = y_hi > y_lo ? (y - y_lo) / (y_hi - y_lo) : 0.0;
    // For the cell 0 to 10 by 0 to 2 and the point (2.5, 1), tx is 0.25 and ty 0.5, giving weights
    // 0.375, 0.125, 0.375 and 0.125, which sum to 1.
    return (1 - tx) * (1 - ty) * Z[r11] + tx * (1 - ty) * Z[r21] + (1 - tx) * ty * Z[r12] +
           tx * ty * Z[r22];
}
