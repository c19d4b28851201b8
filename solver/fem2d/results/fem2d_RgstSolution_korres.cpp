// The .korres/.korsrc solution files (header with the variable block and
// the parameter sweep, then one record per solution), the .kormsh header
// and its flux-density blocks. The byte forms are read by other programs
// of the system and stay exactly as they are.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/error_codes.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "results/nodal_flux_density.h"
#include "results/registry_input.h"
#include "results/vtk_text.h"
#include "yException2D.h"

#include <cmath>
#include <string>
#include <vector>

using planix::results::require_system_and_mesh;

namespace {

// Which count the header's NrDOF line reports; kPointsTwice prints the point count once for each
// displacement component.
enum Count { kNoCount, kPoints, kEdges, kPointsTwice };

// The header lines for one kind of solution, plus the value type that later selects the record
// form in register_field_korres. A null vtype marks "no block".
struct VariableBlock {
    const char* vtype;
    Count count;
    const char* var;
    int value_type;
};

constexpr const char* kPotential = "VAR {Electric_Potential(v)} 1\n";
constexpr const char* kVectorPotential = "VAR {Magnetic_Vector_Potential (a)}\n";
constexpr const char* kFieldH = "VAR {Magnetic_Field_Intensity(h)}\n";
// Differs from kFieldH by the blank before "(h)". The two spellings stay separate because the text
// is part of the file format; type 7 with label 1 uses this one.
constexpr const char* kFieldHSpaced = "VAR {Magnetic_Field_Intensity (h)}\n";
constexpr const char* kFieldE = "VAR {Electric_Field_Intensity(e)}\n";
constexpr const char* kDisplacement = "VAR {Displacement_x (ux) / Displacement_y (uy)}\n";
constexpr const char* kNodalReal = "VTYPE {NODAL_REAL 1}\n";
constexpr const char* kNodalComplex = "VTYPE {NODAL_COMPLEX 1}\n";
constexpr const char* kEdgeReal = "VTYPE {EDGE_REAL 1}\n";
constexpr const char* kEdgeComplex = "VTYPE {EDGE_COMPLEX 1}\n";

// The variable block by problem type, formulation label and in-plane flag;
// value_type -1 with a null vtype: no block, value type unchanged.
VariableBlock variable_block(int type, int label, bool inplane)
{
    // Pairs the text with its value type, so that header and records agree: real nodal values are
    // 0 and real edge values 2.
    const auto real_or_edge = [&](bool nodal, const char* var) -> VariableBlock {
        return nodal ? VariableBlock{kNodalReal, kPoints, var, 0}
                     : VariableBlock{kEdgeReal, kEdges, var, 2};
    };
    // The complex counterpart: nodal values are 1 and edge values 3.
    const auto complex_or_edge = [&](bool nodal, const char* var) -> VariableBlock {
        return nodal ? VariableBlock{kNodalComplex, kPoints, var, 1}
                     : VariableBlock{kEdgeComplex, kEdges, var, 3};
    };
    if (label == 0) {
        switch (type) {
        case 0:
        case 1:
        case 6:
        case 12:
            return {kNodalReal, kPoints, kPotential, 0};
        case 11:
            return {kNodalReal, kPoints, "VAR {Temperature(T)}\n", 0};
        case 5:
            return {kNodalComplex, kPoints, kPotential, 1};
        case 2:
        case 4:
            // The in-plane flag swaps the unknowns' place. With label 0 the out-of-plane case is
            // nodal and the in-plane case lies on edges; label 1 below has it the other way round.
            return real_or_edge(!inplane, kVectorPotential);
        case 3:
            return complex_or_edge(!inplane, kVectorPotential);
        case 7:
            return complex_or_edge(!inplane, kFieldE);
        case 15:
        case 17:
            // Two values per point, hence the doubled count. The value type is still plain nodal;
            // the records take the number of components from the solution.
            return {"VTYPE {NODAL_REAL 2}\n", kPointsTwice, kDisplacement, 0};
        case 16:
            return {"VTYPE {NODAL_COMPLEX 2}\n", kPointsTwice, kDisplacement, 1};
        default:
            break;
        }
    } else if (label == 1) {
        switch (type) {
        case 0:
            return {kEdgeReal, kEdges, "VAR {Electric_Vector_Potential(u)}\n", 2};
        case 1:
        case 5:
            return {kEdgeReal, kEdges, kFieldH, 2};
        case 2:
        case 4:
            return real_or_edge(inplane, kFieldH);
        case 3:
            return complex_or_edge(inplane, kFieldH);
        case 7:
            return complex_or_edge(inplane, kFieldHSpaced);
        default:
            break;
        }
    }
    // Reached for unlisted types and for labels other than 0 and 1. write_header_korres tests
    // vtype and then skips the block.
    return {nullptr, kNoCount, nullptr, -1};
}

// Writes "\\\n" before every entry whose running count is a positive multiple of `every`.
struct LineBreaks {
    FILE* f;
    int every;
    long count = 0;
    // Call it once before each entry that is really printed. With every = 10 the break precedes
    // the 11th entry, so skipped items must not reach it.
    void next()
    {
        if (count > 0 && count % every == 0)
            std::fputs("\\\n", f);
        ++count;
    }
};

void write_labels(FILE* f, const Fem2d_Sys& sys, const fem2d_SolutionList& list,
                  const fem2d_Solution& s)
{
    std::fputs("\nLABEL ", f);
    // A single 0 stands for "no sweep". It is also written when the sample number lies outside the
    // label table, which has one row per solution.
    if (list.num_sampled == 0 || !list.labels || s.sample < 0 || s.sample >= list.num_solutions) {
        std::fputs("0 ", f);
    } else {
        int i = 0;
        // The row has one column per bound parameter, in the order of the system's parameter list,
        // so i advances only on bound ones. The num_sampled limit keeps it inside the row.
        for (const fem_Param* p : sys.parameters)
            if (p && p->is_bound && i < list.num_sampled)
                std::fprintf(f, "%d ", list.labels[s.sample][i++]);
    }
    std::fputs("\n", f);
}

void write_nodal_real(FILE* f, const fem2d_Solution& s)
{
    std::fputs("NODAL_REAL\n", f);
    const int n = s.num_components;
    planix::results::TextBuffer out(f);
    // Counted in values, not points: five points per line, so n = 2 breaks after 10 values. As a
    // multiple of n, the break falls between points and does not split one.
    const long every = 5L * n;
    long count = 0;
    // Runs over indices 0 to num_points - 1 rather than the mesh's point list, so the records are
    // in id order and need no mesh.
    for (int j = 0; j < s.num_points; ++j)
        for (int k = 0; k < n; ++k, ++count) {
            if (count > 0 && count % every == 0)
                out.text("\\\n");
            // The point number is printed once, ahead of its n values; write_nodal_complex instead
            // repeats it for every component.
            if (k == 0) {
                out.integer(j);
                out.text(" ");
            }
            // A missing array is written as zeros, so the section keeps its full length.
            out.scientific_15_8(s.nodal_values ? s.nodal_values[static_cast<long>(j) * n + k]
                                               : 0.0);
            out.text(" ");
        }
    out.text("\n");
}

void write_nodal_complex(FILE* f, const Fem2d_Mesh& mesh, const fem2d_Solution& s)
{
    std::fputs("NODAL_COMPLEX\n", f);
    const int n = s.num_components;
    // Counts components, so with two per point a line holds five points.
    LineBreaks breaks{f, 10};
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        // Mesh points the solution has no values for are left out.
        if (p->id < 0 || p->id >= s.num_points)
            continue;
        for (int k = 0; k < n; ++k) {
            const long i = static_cast<long>(p->id) * n + k;
            breaks.next();
            std::fprintf(f, "%d (%15.8e %15.8e ) ", p->id, s.nodal_values ? s.nodal_values[i] : 0.0,
                         s.nodal_values_imag ? s.nodal_values_imag[i] : 0.0);
        }
    }
    std::fputs("\n", f);
}

void write_circuits_complex(FILE* f, const fem2d_CircuitList* circuits)
{
    if (!circuits || circuits->count < 1)
        return;
    std::fputs("CIRCUIT_COMPLEX\n", f);
    int written = 0;
    for (const fem2d_Circuit* c = circuits->domain_circuits; c; c = c->next) {
        const double re = circuits->values ? circuits->values[c->index] : 0.0;
        const double im = circuits->values_imag ? circuits->values_imag[c->index] : 0.0;
        // Circuits with both parts zero are omitted and do not count towards the line; one with
        // only an imaginary part is written.
        if (re == 0.0 && im == 0.0)
            continue;
        std::fprintf(f, "%d (%15.8e %15.8e ) ", c->index, re, im);
        // The break follows every tenth entry instead of preceding the eleventh, so exactly ten
        // entries end with a continuation and then the closing newline. The byte form depends on
        // this difference from LineBreaks.
        if (++written % 10 == 0)
            std::fputs("\\\n", f);
    }
    std::fputs("\n", f);
}

// CIRCUIT_REAL: the unknowns of the current-driven conductors of one
// transient level, by circuit index; nothing without such conductors.
void write_circuits_real(FILE* f, const fem2d_CircuitList* circuits, const fem2d_Solution& s)
{
    if (!circuits || !circuits->domain_circuits || !s.circuit_values)
        return;
    std::fputs("CIRCUIT_REAL\n", f);
    int written = 0;
    for (const fem2d_Circuit* c = circuits->domain_circuits; c; c = c->next) {
        if (written > 0 && written % 10 == 0)
            std::fputs("\\\n", f);
        // Zeros are written here, unlike in the complex form. Seventeen decimals are enough to
        // read back the same double.
        std::fprintf(f, "%d %.17e ", c->index, s.circuit_values[c->index]);
        ++written;
    }
    std::fputs("\n", f);
}

// EDGE_REAL of `values` by edge id; a missing array leaves the section out.
void write_edge_real(FILE* f, const Fem2d_Mesh& mesh, const double* values, int size)
{
    if (!values)
        return;
    std::fputs("EDGE_REAL\n", f);
    LineBreaks breaks{f, 10};
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        // size is the length of values, indexed by edge id; edges beyond it are skipped. Zero
        // values are still written.
        if (e->id < 0 || e->id >= size)
            continue;
        breaks.next();
        std::fprintf(f, "%d %15.8e ", e->id, values[e->id]);
    }
    std::fputs("\n", f);
}

void write_edge_complex(FILE* f, const Fem2d_Mesh& mesh, const fem2d_Solution& s)
{
    // Either array missing drops the whole section, title included, while the nodal writers put
    // zeros for missing values.
    if (!s.edge_values || !s.edge_values_imag)
        return;
    std::fputs("EDGE_COMPLEX\n", f);
    LineBreaks breaks{f, 10};
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        if (e->id < 0 || e->id >= s.num_edges)
            continue;
        breaks.next();
        // The edge form has a comma between the parts and no blank after the parenthesis, unlike
        // the nodal form. Readers depend on both.
        std::fprintf(f, "%d (%15.8e, %15.8e)", e->id, s.edge_values[e->id],
                     s.edge_values_imag[e->id]);
    }
    std::fputs("\n", f);
}

} // namespace

// Writes the file head and also sets value_type, which both register_field_korres overloads switch
// on. It therefore has to run before any record is registered, with the label the solution was
// computed for.
void fem2d_RgstSolution::write_header_korres(int label, bool source)
{
    require_system_and_mesh(sys, mesh, "write_header_korres");
    FILE* f = output();
    std::fputs("VERSION {V2.0}\n\n", f);
    if (source) {
        std::fputs(kEdgeReal, f);
        // Selects the edge_source records in register_field_korres; no other branch here yields
        // this value.
        value_type = 6;
    } else if (const VariableBlock b = variable_block(sys->problem_type, label, sys->inplane_e);
               b.vtype) {
        std::fputs(b.vtype, f);
        const int points = mesh->points->count;
        switch (b.count) {
        case kPoints:
            std::fprintf(f, "NrDOF {%d}\n", points);
            break;
        case kEdges:
            std::fprintf(f, "NrDOF {%d}\n", mesh->edges->count);
            break;
        case kPointsTwice:
            // A mesh of 120 points gives "NrDOF {120 / 120}", one count per displacement
            // component.
            std::fprintf(f, "NrDOF {%d / %d}\n", points, points);
            break;
        case kNoCount:
            break;
        }
        std::fputs(b.var, f);
        // Set only together with a written block. Without one, the value type from before the call
        // stays in force.
        value_type = b.value_type;
    }
    const fem2d_SolutionList* list = sys->solution_list;
    std::fputs("\nPARAMS\n", f);
    // Without a solution list the header describes one unswept solution: 0 parameters here and 1
    // solution at the end.
    std::fprintf(f, "Nr_params %5d\n", list ? list->num_sampled : 0);
    for (std::size_t i = 0; i < sys->parameters.size(); ++i) {
        const fem_Param* p = sys->parameters[i];
        // Skips the same parameters as write_labels, so the names listed here line up with the
        // label columns of each record.
        if (!p || !p->is_bound)
            continue;
        if (i > 0)
            std::fputs(" / ", f);
        std::fprintf(f, "%s ", p->name() ? p->name() : "");
        std::fprintf(f, "%5d", p->num_samples());
    }
    std::fputs("\n", f);
    std::fprintf(f, "Nr_solutions %5d\n", list ? list->num_solutions : 1);
}

void fem2d_RgstSolution::register_field_korres(fem2d_SolutionList* solutions)
{
    require_system_and_mesh(sys, mesh, "register_field_korres");
    // Fetched before the null check, so a call without an open file throws even when there is
    // nothing to write.
    FILE* f = output();
    if (!solutions)
        return;
    for (const fem2d_Solution* s = solutions->first; s; s = s->next) {
        std::printf("sol id:%d", s->sample);
        write_labels(f, *sys, *solutions, *s);
        // The value type picks both the section form and the solution array it reads. A value
        // outside the cases leaves a record with just its label line.
        switch (value_type) {
        case 0:
            write_nodal_real(f, *s);
            // Type 4 adds the conductor unknowns kept in this solution, so each time level has its
            // own values.
            if (sys->problem_type == 4)
                write_circuits_real(f, sys->circuit_list, *s);
            break;
        case 1:
            write_nodal_complex(f, *mesh, *s);
            // Values come from the system's shared circuit list, not from s; they are whatever
            // map_circuit_solution_complex stored last.
            write_circuits_complex(f, sys->circuit_list);
            break;
        case 2:
            // Edge results are taken from the link totals of the solution; the edge_source array
            // is written under value type 6.
            write_edge_real(f, *mesh, s->link_edge_values, s->num_edges);
            break;
        case 3:
            write_edge_complex(f, *mesh, *s);
            break;
        case 6:
            write_edge_real(f, *mesh, s->edge_source, s->num_edges);
            break;
        default:
            break;
        }
    }
}

// Writes one record from the mesh's current arrays rather than from a solution list, so the
// unknowns must have been mapped to the mesh beforehand.
void fem2d_RgstSolution::register_field_korres(double sample)
{
    require_system_and_mesh(sys, mesh, "register_field_korres");
    FILE* f = output();
    static const char* const kUnits[] = {"%e s\n", "%e degree\n", "%e m\n"};
    // A sample of zero or more is written as a flag 1 and its value; a negative one means "no
    // sample" and writes the flag 0. With unit 0, a sample of 0.02 becomes "2.000000e-02 s".
    if (sample >= 0.0) {
        std::fputs("1\n", f);
        // Guards the table of three formats. Any other unit leaves the value line out.
        if (sample_unit >= 0 && sample_unit <= 2)
            std::fprintf(f, kUnits[sample_unit], sample);
    } else {
        std::fputs("\n0\n", f);
    }
    const fem2d_PointList& pl = *mesh->points;
    const fem2d_EdgeList& el = *mesh->edges;
    const int t = sys->problem_type;
    const int n = (t >= 15 && t <= 17) ? 2 : 1;
    // Writes component k of every point, reading at id * n + k: for n = 2, component 1 of point 4
    // is at 9. Missing arrays are written as zeros.
    const auto nodal = [&](int k) {
        for (const fem2d_Point* p = pl.head; p; p = p->next) {
            const long i = static_cast<long>(p->id) * n + k;
            if (value_type == 0)
                std::fprintf(f, "%d %.16e\n", p->id, pl.solution ? pl.solution[i] : 0.0);
            else
                std::fprintf(f, "%d %.16e %.16e\n", p->id, pl.solution ? pl.solution[i] : 0.0,
                             pl.solution_imag ? pl.solution_imag[i] : 0.0);
        }
    };
    switch (value_type) {
    case 0:
    case 1:
        nodal(0);
        // The second displacement component follows as a complete block of its own, not next to
        // the first on each line.
        if (n == 2) {
            std::fputs("\n\n1\n", f);
            nodal(1);
        }
        break;
    case 2:
        for (const fem2d_Edge* e = el.head; e; e = e->next)
            std::fprintf(f, "%d %.16e\n", e->id, el.link_values ? el.link_values[e->id] : 0.0);
        break;
    case 3:
        for (const fem2d_Edge* e = el.head; e; e = e->next)
            std::fprintf(f, "%d %.16e %.16e\n", e->id, el.solution ? el.solution[e->id] : 0.0,
                         el.solution_imag ? el.solution_imag[e->id] : 0.0);
        break;
    default:
        break;
    }
}

void fem2d_RgstSolution::write_header_kormsh(int n)
{
    std::fprintf(output(), "2\n%d\n", n);
}

void fem2d_RgstSolution::register_mesh_korres(short property, double amplitude, int step_)
{
    require_system_and_mesh(sys, mesh, "register_mesh_korres");
    FILE* f = output();
    // Computed before the first line is printed, so an error in the computation leaves no
    // half-written step. The result is indexed by point id.
    const std::vector<double> b =
        planix::results::nodal_flux_density(*mesh, property, amplitude, true);
    std::fprintf(f, "%d \n", step_);
    std::fputs("Step \n", f);
    std::fprintf(f, "Step %d\n", step_);
    std::fprintf(f, "%d\n", mesh->points->count);
    // Ids count from 0 in the mesh and from 1 in the file, so point 0 is written as 1; b is still
    // read with the mesh id.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%d  %e\n", p->id + 1, b[p->id]);
}

void fem2d_RgstSolution::register_kormsh_forKORbridge(short property, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_kormsh_forKORbridge");
    FILE* f = output();
    const std::vector<double> b =
        planix::results::nodal_flux_density(*mesh, property, amplitude, true);
    const fem2d_PointList& pl = *mesh->points;
    // In the legacy VTK form the values carry no ids: position alone ties a value to its point.
    // Both arrays below walk the point list in the same order, which must match the order in which
    // the points were written, and the count must equal the number of listed points.
    std::fprintf(f, "\nPOINT_DATA  %d\n", pl.count);
    std::fputs("SCALARS  A   double\n", f);
    std::fputs("LOOKUP_TABLE default\n", f);
    for (const fem2d_Point* p = pl.head; p; p = p->next)
        std::fprintf(f, "%e\n", pl.solution ? pl.solution[p->id] : 0.0);
    std::fputs("SCALARS  B   double\n", f);
    std::fputs("LOOKUP_TABLE default\n", f);
    for (const fem2d_Point* p = pl.head; p; p = p->next)
        std::fprintf(f, "%e\n", b[p->id]);
}

// Writes the state of the nonlinear materials to its own ".matdata" file, one labelled record per
// solution, and closes it before returning.
void fem2d_RgstSolution::register_mat(fem2d_SolutionList* solutions)
{
    require_system_and_mesh(sys, mesh, "register_mat");
    set_file_name((std::string(base_name) + ".matdata").c_str());
    // Replaces the registry's current stream: a file left open by an earlier call is closed here.
    // A null solution list still creates an empty file.
    open_for_writing();
    FILE* f = file;
    for (const fem2d_Solution* s = solutions ? solutions->first : nullptr; s; s = s->next) {
        std::printf("sol id:%d", s->sample);
        write_labels(f, *sys, *solutions, *s);
        // Created anew for each solution, so every record starts its own line count.
        LineBreaks breaks{f, 5};
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const fem_Material* m = t->domain ? t->domain->material : nullptr;
            if (!m || !m->is_bhnonlinear())
                continue;
            // The state table's last column at the solution's row; a triangle
            // without a table (or without that row) has no state to write.
            const fem_Table_Multicol* table = t->loss_table;
            // Columns are addressed first and rows second, and the sample number is the row, so
            // both are checked before the read. A table with 4 columns at sample 2 gives
            // columns[3][2].
            if (!table || table->n_col() < 1 || !table->columns ||
                !table->columns[table->n_col() - 1] || s->sample < 0 ||
                s->sample >= table->n_item())
                continue;
            // Placed after all the checks, so that skipped triangles do not count towards the five
            // per line.
            breaks.next();
            std::fprintf(f, "%d %15.8e ", t->id, table->columns[table->n_col() - 1][s->sample]);
        }
    }
    // Reports a failed write and leaves no open stream, so registering anything more requires
    // opening a file again.
    close_field_file();
}
