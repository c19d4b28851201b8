// The `.korres` and `.korsrc` solution files, the one-line-per-entry form,
// the circuit current table and the element field text header. The body
// layout follows `vtype_code`; every block counts its own entries for the
// line breaks ("\\\n") except that the facet block continues the count of
// the source and edge-facet blocks. Numbers go through a buffered
// printf-identical formatter: a body holds millions of "%15.8e" entries.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_CircuitList.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/text_buffer.h"

#include <cstdio>
#include <string>

using voluna::detail::open_result_file;

namespace {

using ydetail::TextBuffer;

constexpr int kRangeType = 3;
constexpr int kRangeCode = 1050031;

// One row decides both the header text and, through code, the layout of the body. by_edges is read
// only when two_counts is false.
struct HeaderRow {
    const char* vtype;
    bool two_counts; // points and edges, else the one count of `by_edges`
    bool by_edges;
    const char* var; // null: no variable line
    int code;
};

constexpr const char* kNodalReal = "VTYPE {NODAL_REAL 1}\n";
constexpr const char* kEdgeReal = "VTYPE {EDGE_REAL 1}\n";
constexpr const char* kNodalEdgeReal = "VTYPE {NODAL_REAL 1 \\ EDGE_REAL 1}\n";
constexpr const char* kNodalEdgeComplex = "VTYPE {NODAL_COMPLEX 1 \\ EDGE_COMPLEX 1}\n";
constexpr const char* kReducedField =
    "VAR {Reduced Magnetic Field(t) \\ Magnetic Scalar potential(phi)}\n";
constexpr const char* kVectorPotential =
    "VAR {Magnetic Vector Potential(a) \\ Electric Potential(v)}\n";

bool is_mechanical(int t)
{
    // 18 is left out, so that type gets no header row and vtype_code keeps its earlier value. 22
    // to 24 are included and need their own test wherever four values per point matter.
    return (t >= 15 && t <= 17) || (t >= 19 && t <= 24);
}

// The header row of a problem type and formulation label; false: none.
bool header_row(int type, int label, HeaderRow& row)
{
    // The label matters to types 0 to 4 and 13 only. Where it has no row the function returns
    // false without touching row, and the caller then writes neither type, count nor variable
    // line.
    switch (type) {
    case 0:
    case 1:
        if (label == 0)
            row = {kNodalReal, false, false, "VAR {Potential(v)}\n", 0};
        else if (label == 1)
            row = {kEdgeReal, false, true,
                   type == 0 ? "VAR {Electric Vector Potential(u)}\n"
                             : "VAR {Reduced Magnetic Field(t)}\n",
                   2};
        else
            return false;
        return true;
    case 2:
        if (label == 0)
            row = {kNodalEdgeReal, true, false,
                   "VAR {Source Magnetic Field(t0) \\ Magnetic Scalar Potential(phi)}\n", 4};
        else if (label == 1)
            row = {kEdgeReal, false, true, "VAR {Magnetic Vector Potential(a)}\n", 2};
        else
            return false;
        return true;
    case 3:
    case 13:
        // A label other than 0 or 1 still yields a row here: the counts and the code are set and
        // just the variable line is dropped.
        row = {kNodalEdgeComplex, true, false,
               label == 0   ? kVectorPotential
               : label == 1 ? kReducedField
                            : nullptr,
               5};
        return true;
    case 4:
        // Labels 0 and 1 stand for the opposite formulations to those of types 3 and 13, so the
        // two cases cannot be merged.
        row = {kNodalEdgeReal, true, false,
               label == 0   ? kReducedField
               : label == 1 ? kVectorPotential
                            : nullptr,
               4};
        return true;
    case 5:
        row = {"VTYPE {NODAL_COMPLEX 1}\n", false, false, "VAR {Potential(v)}\n", 1};
        return true;
    case 7:
        row = {"VTYPE {EDGE_COMPLEX 1}\n", false, true, "VAR {Electric Field Intensity(e)}\n", 3};
        return true;
    case 11:
    case 12:
        row = {kNodalReal, false, false, "VAR {Tempreture(T)}\n", 0};
        return true;
    default:
        if (!is_mechanical(type))
            return false;
        row = {"VTYPE {NODAL_REAL 3}\n", false, false,
               "VAR {Displacement_x (ux) \\ Displacement_y (uy) \\ Displacement_z (uz)}\n", 0};
        return true;
    }
}

bool nonzero(double v)
{
    // Negative zero equals 0.0 and is skipped too, so a point or edge id absent from a sparse
    // block had a zero value.
    return !(v == 0.0); // a NaN is written
}

// Entries of one block: "id value " or "id (re im ) ", a line break
// before every `every`-th entry (or after it), zeros skipped.
class Block {
public:
    // With before, a break appears only when another entry follows, so a block never ends in one.
    // With after, a block whose count is a multiple of the line length ends in a break, which the
    // caller's closing newline follows.
    enum class Break { before, after };
    // start carries on the count of an earlier block, so the line breaks go on from there too.
    // every is a divisor and must not be 0.
    Block(TextBuffer& out, int every, Break when, int start = 0)
        : out_(out), every_(every), when_(when), count_(start)
    {
    }
    void real(int id, double v)
    {
        // The test comes before any output and counting, so skipped zeros do not shift the line
        // breaks.
        if (!nonzero(v))
            return;
        open_entry();
        out_.integer(id);
        out_.text(" ");
        out_.scientific_15_8(v);
        out_.text(" ");
        close_entry();
    }
    void complex(int id, double re, double im)
    {
        if (!nonzero(re) && !nonzero(im))
            return;
        open_entry();
        complex_entry(out_, id, re, im);
        close_entry();
    }
    int count() const { return count_; }

    static void complex_entry(TextBuffer& out, int id, double re, double im)
    {
        out.integer(id);
        out.text(" (");
        out.scientific_15_8(re);
        out.text(" ");
        out.scientific_15_8(im);
        out.text(" ) ");
    }

private:
    void open_entry()
    {
        // The test for count_ > 0 keeps a break from standing in front of the first entry of a
        // fresh block, as 0 is a multiple of every number.
        if (when_ == Break::before && count_ > 0 && count_ % every_ == 0)
            out_.text("\\\n");
    }
    void close_entry()
    {
        ++count_;
        if (when_ == Break::after && count_ % every_ == 0)
            out_.text("\\\n");
    }

    TextBuffer& out_;
    int every_;
    Break when_;
    int count_;
};

// Values stored per point in a solution: 3 for mechanics, 4 for the
// piezoelectric types (displacements and potential), else the first
// point's unknown count.
int values_per_point(int type, const Fem3d_Mesh* mesh)
{
    // Must come before the mechanical test, which also covers 22 to 24 and would return 3.
    if (type >= 22 && type <= 24)
        return 4;
    if (is_mechanical(type))
        return 3;
    // The nodal arrays are read with one fixed stride, so the first point's count has to hold for
    // all points. An empty mesh falls back to 1.
    return mesh->points && mesh->points->head ? mesh->points->head->n_dof : 1;
}

// "NODAL_REAL" of layout 0: every value of every point, five points a line.
template <class Ids>
void nodal_values_block(TextBuffer& out, const double* nodal, int per_point, const Ids& ids)
{
    // Unlike the other blocks, zeros are kept and the id is printed once per point. written counts
    // values: with three per point a break comes before the 16th value, which opens the sixth
    // point.
    out.text("NODAL_REAL\n");
    long written = 0;
    ids([&](int j) {
        for (int k = 0; k < per_point; ++k) {
            if (written > 0 && written % (5L * per_point) == 0)
                out.text("\\\n");
            if (k == 0) {
                out.integer(j);
                out.text(" ");
            }
            out.scientific_15_8(nodal ? nodal[static_cast<long>(j) * per_point + k] : 0.0);
            out.text(" ");
            ++written;
        }
    });
    out.text("\n");
}

template <class Ids>
void real_block(TextBuffer& out, const char* keyword, const double* values, int per_point,
                const Ids& ids)
{
    // The keyword and the closing newline are written even when values is null, so the sequence of
    // blocks stays the same. With several values per point, each nonzero one is a separate entry
    // under the same id.
    out.text(keyword);
    Block block(out, 10, Block::Break::before);
    if (values)
        ids([&](int j) {
            for (int k = 0; k < per_point; ++k)
                block.real(j, values[static_cast<long>(j) * per_point + k]);
        });
    out.text("\n");
}

template <class Ids>
void complex_block(TextBuffer& out, const char* keyword, const double* re, const double* im,
                   int per_point, int every, Block::Break when, const Ids& ids)
{
    out.text(keyword);
    Block block(out, every, when);
    // One array may be missing, and its part is then written as 0; with both missing the block
    // stays empty. Point j's component k sits at j * per_point + k in both arrays.
    if (re || im)
        ids([&](int j) {
            for (int k = 0; k < per_point; ++k) {
                const long at = static_cast<long>(j) * per_point + k;
                block.complex(j, re ? re[at] : 0.0, im ? im[at] : 0.0);
            }
        });
    out.text("\n");
}

// Ids 0 .. n - 1: positions in a solution's arrays.
auto positions(int n)
{
    // n is captured by value, so the returned visitor stays valid after this function returns.
    return [n](const auto& visit) {
        for (int j = 0; j < n; ++j)
            visit(j);
    };
}

// Ids of an entity list in list order.
template <class Entity> auto list_ids(Entity* head)
{
    // The values are looked up by these ids, so each id must be a valid index into the solution's
    // arrays; order and gaps do not matter.
    return [head](const auto& visit) {
        for (Entity* e = head; e; e = e->next)
            visit(e->id);
    };
}

bool has_circuit_unknowns(const Fem3d_Mesh* mesh)
{
    if (mesh->circuit_list == nullptr)
        return false;
    // One entry with a row of 0 or more is enough; a list without such an entry counts as no
    // circuit.
    for (const fem_CircuitNode* c = mesh->circuit_list->head; c; c = c->next)
        if (c->row >= 0)
            return true;
    return false;
}

// The circuit entries' currents, by entry index into the solution's array.
void circuit_block(TextBuffer& out, const Fem3d_Mesh* mesh, const fem3d_Solution& s, bool complex)
{
    const fem_CircuitList* list = mesh->circuit_list;
    const int n = list->count > 0 ? list->count : 1;
    out.text(complex ? "CIRCUIT_COMPLEX\n" : "CIRCUIT_REAL\n");
    Block block(out, 10, complex ? Block::Break::after : Block::Break::before);
    for (const fem_CircuitNode* c = list->head; c; c = c->next) {
        // An index outside 0 to n - 1 reads as 0, and a zero entry is skipped by Block, so it
        // leaves no trace in the file.
        const bool stored = c->index >= 0 && c->index < n;
        const double re = stored && s.circuit ? s.circuit[c->index] : 0.0;
        const double im = stored && s.circuit_imag ? s.circuit_imag[c->index] : 0.0;
        if (complex)
            block.complex(c->index, re, im);
        else
            block.real(c->index, re);
    }
    out.text("\n");
}

// "EDGE_FACET_REAL" and "FACET_REAL" of layout 2; the facet count goes on
// from `count`.
void facet_blocks(TextBuffer& out, const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                  const fem3d_Solution& s, int count)
{
    fem3d_Facet* const head = mesh.facets ? mesh.facets->head : nullptr;
    // These entries get no line breaks of their own, yet each one written raises count. With 7
    // source entries and 5 here the next block starts at 12, and its first break comes after eight
    // facets.
    if (sys.edge_order == 2) {
        out.text("EDGE_FACET_REAL\n");
        for (fem3d_Facet* f = head; f; f = f->next) {
            const double a = s.edge_facet[0] ? s.edge_facet[0][f->id] : 0.0;
            const double b = s.edge_facet[1] ? s.edge_facet[1][f->id] : 0.0;
            if (!nonzero(a) && !nonzero(b))
                continue;
            Block::complex_entry(out, f->id, a, b);
            ++count;
        }
    }
    if (sys.problem_type != 0)
        return;
    out.text("FACET_REAL\n");
    Block block(out, 10, Block::Break::before, count);
    if (s.facet)
        for (fem3d_Facet* f = head; f; f = f->next)
            block.real(f->id, s.facet[f->id]);
    out.text("\n");
}

void label_line(TextBuffer& out, const Fem3d_Sys& sys, const fem3d_SolutionList& list,
                const fem3d_Solution& s)
{
    out.text("\nLABEL ");
    // Without swept parameters every solution is labelled 0. Otherwise, when the first parameter
    // is bound, the solution's id picks its row of labels, and only the row's first column is
    // written.
    if (list.n_swept == 0) {
        out.text("0 ");
    } else if (!sys.parameters.empty() && sys.parameters.front() &&
               sys.parameters.front()->is_bound) {
        // s.id indexes labels by combination, so the range is checked before the row is read: with
        // 5 combinations, ids 0 to 4 pass.
        if (list.labels == nullptr || s.id < 0 || s.id >= list.n_combinations)
            throw yException3D(kRangeType, kRangeCode, "solution %d has no label row (0 .. %d)",
                               s.id, list.n_combinations - 1);
        out.integer(list.labels[s.id][0]);
        out.text(" ");
    }
    out.text("\n");
}

} // namespace

void fem3d_RgstSolution::write_header()
{
    FILE* const f = open_result_file(file, file_name);
    const char* quantities = nullptr;
    // Kinds outside these groups leave quantities null, and only the TimeSteps line is written for
    // them.
    switch (kind) {
    case 4:
        std::fputs("NodalSolution\n", f);
        quantities = "Quantities 1 VectorPotential\n";
        break;
    case 1:
    case 5:
    case 7:
        std::fputs("ElementSolution\n", f);
        quantities = "Quantities 1 OneFormField\n";
        break;
    case 2:
    case 6:
    case 8:
        std::fputs("ElementSolution\n", f);
        quantities = "Quantities 1 TwoFormField\n";
        break;
    default:
        break;
    }
    if (quantities) {
        std::fprintf(f, "PrbFile %s\n", base_name ? base_name : "");
        std::fputs(quantities, f);
    }
    std::fprintf(f, "TimeSteps %d\n", time_steps);
}

void fem3d_RgstSolution::write_header_korres(int label)
{
    FILE* const f = open_result_file(file, file_name);
    std::fputs("VERSION {V2.0}\n\n", f);
    HeaderRow row{};
    // Without sys, mesh or a matching row, the header loses its type lines and vtype_code keeps
    // the value it had, which then decides the body's layout.
    if (sys && mesh && header_row(sys->problem_type, label, row)) {
        const int n_points = mesh->points ? mesh->points->count : 0;
        const int n_edges = mesh->edges ? mesh->edges->count : 0;
        std::fputs(row.vtype, f);
        if (row.two_counts)
            std::fprintf(f, "NrDOF {%d \\ %d}\n", n_points, n_edges);
        else
            std::fprintf(f, "NrDOF {%d}\n", row.by_edges ? n_edges : n_points);
        if (row.var)
            std::fputs(row.var, f);
        vtype_code = row.code;
    }
    std::fputs("\n", f);
    const fem3d_SolutionList* list = sys ? sys->solution_list : nullptr;
    std::fprintf(f, "Nr_solutions %5d\n", list ? list->n_combinations : 0);
    std::fputs("PARAMS\n", f);
    std::fprintf(f, "Nr_params %5d\n", list ? list->n_swept : 0);
    if (sys) {
        bool first = true;
        for (const fem_Param* p : sys->parameters) {
            if (p && p->is_bound) {
                if (!first)
                    std::fputs(" \\ ", f);
                std::fprintf(f, "%s ", p->name() ? p->name() : "");
                std::fprintf(f, "%5d", p->num_samples());
            }
            first = false;
        }
    }
    std::fputs("\n", f);
}

void fem3d_RgstSolution::register_field_korres(fem3d_SolutionList* list)
{
    FILE* const f = open_result_file(file, file_name);
    if (list == nullptr || sys == nullptr || mesh == nullptr)
        return;
    // From here on all text goes through out. Mixing in direct writes to f could put them ahead of
    // text still held in the buffer.
    TextBuffer out(f);
    const int type = sys->problem_type;
    const int per_point = values_per_point(type, mesh);
    const bool circuits = has_circuit_unknowns(mesh);
    for (fem3d_Solution* s = list->head; s; s = s->next) {
        label_line(out, *sys, *list, *s);
        // Sized from each solution's own counts, not from the mesh, so the arrays are read just as
        // far as the solution says they reach.
        const auto nodes = positions(s->n_nodes);
        const auto edges = positions(s->n_edges);
        switch (vtype_code) {
        case 0:
            nodal_values_block(out, s->nodal, per_point, nodes);
            break;
        case 1:
            complex_block(out, "NODAL_COMPLEX\n", s->nodal, s->nodal_imag, per_point, 10,
                          Block::Break::before, nodes);
            break;
        case 2: {
            real_block(out, "EDGE_REAL\n", s->edge, 1, edges);
            out.text("SRC_EDGE_REAL\n");
            // Written out instead of calling real_block because the count of source entries is
            // needed by facet_blocks below.
            Block sources(out, 10, Block::Break::before);
            if (s->edge_source)
                for (int j = 0; j < s->n_edges; ++j)
                    sources.real(j, s->edge_source[j]);
            out.text("\n");
            facet_blocks(out, *sys, *mesh, *s, sources.count());
            break;
        }
        case 3:
            complex_block(out, "EDGE_COMPLEX\n", s->edge, s->edge_imag, 1, 10, Block::Break::before,
                          edges);
            real_block(out, "SRC_EDGE_REAL\n", s->edge_source, 1, edges);
            break;
        case 4:
            real_block(out, "NODAL_REAL\n", s->nodal, per_point, nodes);
            real_block(out, "EDGE_REAL\n", s->edge, 1, edges);
            real_block(out, "SRC_EDGE_REAL\n", s->edge_source, 1, edges);
            if (circuits)
                circuit_block(out, mesh, *s, false);
            break;
        case 5:
            // The complex point and edge layout breaks after every fifth entry, whereas layouts 1
            // and 3 break before the eleventh, the twenty-first and so on. The source block is
            // real even here.
            complex_block(out, "NODAL_COMPLEX\n", s->nodal, s->nodal_imag, per_point, 5,
                          Block::Break::after, nodes);
            complex_block(out, "EDGE_COMPLEX\n", s->edge, s->edge_imag, 1, 5, Block::Break::after,
                          edges);
            real_block(out, "SRC_EDGE_REAL\n", s->edge_source, 1, edges);
            if (circuits)
                circuit_block(out, mesh, *s, true);
            break;
        default:
            break;
        }
    }
}

void fem3d_RgstSolution::register_field_korres_singlesolution(fem3d_Solution* solution)
{
    FILE* const f = open_result_file(file, file_name);
    if (solution == nullptr || sys == nullptr || mesh == nullptr || mesh->points == nullptr)
        return;
    TextBuffer out(f);
    const fem3d_Solution& s = *solution;
    const int per_point = values_per_point(sys->problem_type, mesh);
    // Ids come from the mesh's lists here, not from positions up to a count, so entries follow
    // list order. No label, source or circuit lines are written.
    const auto nodes = list_ids(mesh->points->head);
    const auto edges = list_ids(mesh->edges ? mesh->edges->head : nullptr);
    switch (vtype_code) {
    case 0:
        nodal_values_block(out, s.nodal, per_point, nodes);
        break;
    case 1:
        complex_block(out, "NODAL_COMPLEX\n", s.nodal, s.nodal_imag, per_point, 10,
                      Block::Break::before, nodes);
        break;
    case 2: {
        out.text("EDGE_REAL\n");
        Block block(out, 10, Block::Break::before);
        if (s.edge)
            edges([&](int j) { block.real(j, s.edge[j]); });
        out.text("\n");
        if (sys->problem_type == 0) {
            out.text("FACET_REAL\n");
            // Starts from the edge block's count: after 23 edge entries the first break comes
            // seven facets later.
            Block facets(out, 10, Block::Break::before, block.count());
            if (s.facet && mesh->facets)
                for (fem3d_Facet* q = mesh->facets->head; q; q = q->next)
                    facets.real(q->id, s.facet[q->id]);
            out.text("\n");
        }
        break;
    }
    case 3:
        complex_block(out, "EDGE_COMPLEX\n", s.edge, s.edge_imag, 1, 10, Block::Break::before,
                      edges);
        break;
    case 4:
        real_block(out, "NODAL_REAL\n", s.nodal, per_point, nodes);
        real_block(out, "EDGE_REAL\n", s.edge, 1, edges);
        break;
    case 5:
        complex_block(out, "NODAL_COMPLEX\n", s.nodal, s.nodal_imag, per_point, 5,
                      Block::Break::after, nodes);
        complex_block(out, "EDGE_COMPLEX\n", s.edge, s.edge_imag, 1, 5, Block::Break::after, edges);
        break;
    default:
        break;
    }
}

void fem3d_RgstSolution::register_field_korsrc(fem3d_SolutionList* list)
{
    FILE* const f = open_result_file(file, file_name);
    if (list == nullptr || sys == nullptr || mesh == nullptr)
        return;
    TextBuffer out(f);
    const auto edges = list_ids(mesh->edges ? mesh->edges->head : nullptr);
    for (fem3d_Solution* s = list->head; s; s = s->next) {
        label_line(out, *sys, *list, *s);
        // The source values go out under the plain edge keyword, and vtype_code plays no part, so
        // every problem type gets the same layout.
        real_block(out, "EDGE_REAL\n", s->edge_source, 1, edges);
    }
}

void fem3d_RgstSolution::register_field_korres(double step_value)
{
    FILE* const f = open_result_file(file, file_name);
    // A step value of 0 counts as given; a negative one means there is none. step_value 0.5 with
    // step_unit 0 gives the lines "1" and "5.000000e-01 s".
    if (step_value >= 0.0) {
        std::fputs("1\n", f);
        static constexpr const char* kUnits[] = {"s", "degree", "m"};
        if (step_unit >= 0 && step_unit <= 2)
            std::fprintf(f, "%e %s\n", step_value, kUnits[step_unit]);
    } else {
        std::fputs("0\n", f);
    }
    if (mesh == nullptr || mesh->points == nullptr)
        return;
    const fem3d_PointList& points = *mesh->points;
    const fem3d_EdgeList* edge_list = mesh->edges;
    // A missing array prints as 0, and unlike in the sparse blocks every point or edge visited
    // gets a line, zero or not.
    const auto value = [](const double* a, int id) { return a ? a[id] : 0.0; };
    const auto point_lines = [&](bool complex) {
        for (const fem3d_Point* p = points.head; p; p = p->next)
            if (complex)
                std::fprintf(f, "%d %e %e\n", p->id, value(points.solution, p->id),
                             value(points.solution2, p->id));
            else
                std::fprintf(f, "%d %e\n", p->id, value(points.solution, p->id));
    };
    const auto edge_lines = [&](bool complex) {
        for (const fem3d_Edge* e = edge_list ? edge_list->head : nullptr; e; e = e->next)
            if (complex)
                std::fprintf(f, "%d %e %e\n", e->id, value(edge_list->solution, e->id),
                             value(edge_list->solution2, e->id));
            else
                std::fprintf(f, "%d %e\n", e->id, value(edge_list->solution, e->id));
    };
    // Odd codes are the complex layouts: 1, 3 and 5 add a second column from solution2.
    switch (vtype_code) {
    case 0:
    case 1:
        point_lines(vtype_code == 1);
        break;
    case 2:
    case 3:
        edge_lines(vtype_code == 3);
        break;
    case 4:
    case 5:
        // Two lists follow in one file here, so each gets a keyword; the edges come before the
        // points, the reverse of the block form.
        std::fputs("EdgeSolution\n", f);
        edge_lines(vtype_code == 5);
        std::fputs("NodalSolution\n", f);
        point_lines(vtype_code == 5);
        break;
    default:
        break;
    }
}

void fem3d_RgstSolution::register_circuit_current(double stop_time, double time_step)
{
    std::printf(" type = %s\n", "_Circuit_Current");
    form_name(std::string(base_name ? base_name : "") + "_Circuit_Current" + ".txt");
    // Leaves the file open, so that write_transient_current can add one row per call;
    // close_field_file ends it and reports a failed write.
    open_for_writing();
    std::fprintf(file, "stop_time= %f , dt= %f \n", stop_time, time_step);
}

void fem3d_RgstSolution::write_transient_current(const double* values, int first, int count)
{
    FILE* const f = open_result_file(file, file_name);
    // values is indexed from first, not from 0: first = 2 and count = 3 write values[2] to
    // values[4]. A null array leaves an empty line, which keeps rows in step with calls.
    for (int i = first; values && i < first + count; ++i)
        std::fprintf(f, "%f   ", values[i]);
    std::fputs("\n", f);
}
