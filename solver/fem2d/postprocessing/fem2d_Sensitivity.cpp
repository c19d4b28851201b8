// The shape-sensitivity evaluator: parameter marks, the right-hand sides of
// the derivative solves and the adjoint capacitance derivative. Every
// element term comes from fem2d_shape_derivative_matrix, the exact
// derivative of the element matrix for a unit move of one vertex, so
// u_a^T (dK/dx_m) u_b summed over the moving vertices m is the derivative of
// the discrete u_a^T K u_b. Marks: point label = moving point, triangle
// label = element touching one.
#include "fem2d_Sensitivity.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_SenstvPrmt.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_shape_derivative_matrix.h"
#include "fem_Vector2.h"
#include "yException2D.h"

#include "detail/element_matrix_buffer.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kElementCountLine = " nelm=%d \n";
constexpr const char* kCoEnergyBoxLine =
    " sensitive co_energy. xmin=%lg, xmax=%lg, ymin=%lg, ymax=%lg\n";
constexpr const char* kUpLine = " up sensitivity = %e %e fF/%s\n";
constexpr const char* kDownLine = " dn sensitivity = %e %e fF/%s\n";
constexpr const char* kPanelLine = " panel_oriented sensitivity = %e fF/%s\n";
// The adjoint result is printed with this factor and returned with the next, so the returned
// number is a thousandth of the printed one.
constexpr double kFemto = 1e15;
constexpr double kPico = 1e12;
constexpr int kUnitX[2] = {1, 0};
constexpr int kUnitY[2] = {0, 1};
constexpr int kMaxLine = 1024;
constexpr int kSelectionType = 11;
constexpr int kSelectionCode = 32;
constexpr short kThermalConductivity = 5; // material property id

int domain_number(const fem2d_Triangle* t)
{
    // A triangle without a domain object falls back on its stored index, which may be negative;
    // code that indexes by this number has to check for that.
    return t->domain ? t->domain->id : t->domain_index;
}

bool contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int point_equation(const fem2d_Point* p)
{
    // A negative number means that the point has no row in the system, and callers skip it.
    return *p->current_dof_number;
}

// The point moves with the parameter of these marks (ids outside the
// marks, as of a point added after they were made, do not).
bool moves_with(const fem2d_Sensitivity::Marks& marks, const fem2d_Point* p)
{
    return p->id >= 0 && static_cast<std::size_t>(p->id) < marks.point_marks.size() &&
           marks.point_marks[p->id] != 0;
}

// Nodal solution of a triangle's three points.
void nodal_values(const Fem2d_Mesh& mesh, const fem2d_Triangle* t, double v[3])
{
    const double* u = mesh.points->solution;
    // Without a solution the values are zero, so the element adds nothing to the sums or
    // right-hand side.
    for (int i = 0; i < 3; ++i)
        v[i] = u ? u[t->points[i]->id] : 0.0;
}

} // namespace

// The element matrix buffer is owned here and freed in the destructor. It is one scratch area:
// each derivative matrix overwrites it, so a result must be used before the next one is built.
fem2d_Sensitivity::fem2d_Sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
    : fem2d_sys(sys), fem2d_mesh(mesh), work(planix_detail::allocate_element_matrix()),
      length_unit(mesh->unit)
{
}

fem2d_Sensitivity::~fem2d_Sensitivity()
{
    planix_detail::free_element_matrix(work);
}

void fem2d_Sensitivity::store_reference_solution()
{
    const fem2d_PointList& points = *fem2d_mesh->points;
    // The copy is sized and zeroed first, so it has one entry per point even when there is no
    // solution to copy.
    reference_solution.assign(static_cast<std::size_t>(std::max(points.count, 0)), 0.0);
    if (points.solution == nullptr)
        return;
    for (const fem2d_Point* p = points.head; p; p = p->next)
        if (p->id >= 0 && p->id < points.count)
            reference_solution[p->id] = points.solution[p->id];
}

short fem2d_Sensitivity::derivative_kind() const
{
    // Permittivity, conductivity and permeability for the electric and
    // magnetic types; the thermal conductivity of the heat types, whose
    // element matrices are assembled with it.
    switch (fem2d_sys->problem_type) {
    case 0:
    case 1:
    case 2:
        return static_cast<short>(fem2d_sys->problem_type);
    case 11:
    case 12:
        return kThermalConductivity;
    default:
        return 0;
    }
}

// Finds a record by its position in the list. The check against count also rejects a record
// appended after prepare_parameters ran, for which there are no marks yet.
const fem2d_SenstvPrmt* fem2d_Sensitivity::record(int parameter) const
{
    const fem2d_SenstvPrmt* r =
        fem2d_sys->senstv_prmt_list ? fem2d_sys->senstv_prmt_list->head : nullptr;
    for (int i = 0; r && i < parameter; ++i)
        r = r->next;
    if (parameter < 0 || r == nullptr || parameter >= count)
        throw yException2D(kSelectionType, kSelectionCode,
                           "Sensitivity: parameter %d is not in the list of %d", parameter, count);
    return r;
}

// Must run before the sensitivity methods, and again when the mesh or the parameter list changes.
// It builds one Marks per record in list order, so parameters[i] belongs to record(i). Point
// labels gather the moving points of all parameters together, while point_marks keeps them apart.
void fem2d_Sensitivity::prepare_parameters()
{
    const int n_points = fem2d_mesh->points->count;
    int n_domains = 0;
    // Sizes the domain marks by the highest number, not by how many domains occur: numbers 0 and 3
    // give four entries.
    for (const fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next)
        n_domains = std::max(n_domains, domain_number(t) + 1);
    parameters.clear();
    count = 0;
    for (const fem2d_SenstvPrmt* r = fem2d_sys->senstv_prmt_list ? fem2d_sys->senstv_prmt_list->head
                                                                 : nullptr;
         r; r = r->next, ++count) {
        Marks m;
        m.point_marks.assign(static_cast<std::size_t>(n_points), 0);
        m.domain_marks.assign(static_cast<std::size_t>(n_domains), 0);
        parameters.push_back(std::move(m));
    }
    // The labels are cleared once, before any marking, because they build up over all the records.
    for (fem2d_Point* p = fem2d_mesh->points->head; p; p = p->next)
        p->label = 0;
    const auto mark = [&](Marks& m, fem2d_Point* p) {
        if (p->id >= 0 && p->id < n_points) {
            m.point_marks[p->id] = 1;
            p->label = 1;
        }
    };
    int j = 0;
    for (const fem2d_SenstvPrmt* r = fem2d_sys->senstv_prmt_list ? fem2d_sys->senstv_prmt_list->head
                                                                 : nullptr;
         r; r = r->next, ++j) {
        Marks& m = parameters[j];
        if (r->domain_oriented) {
            // A domain parameter moves all the points of its triangles, inner ones included; a
            // panel parameter moves just the end points of its edges.
            for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next)
                if (contains(r->domain_ids, domain_number(t)))
                    for (fem2d_Point* p : t->points)
                        mark(m, p);
        } else {
            for (fem2d_Edge* e = fem2d_mesh->edges->head; e; e = e->next)
                if (contains(r->panel_ids, e->reference)) {
                    mark(m, e->p1);
                    mark(m, e->p2);
                }
        }
    }
    int elements = 0;
    // This pass reads the point labels, so it has to follow the marking of all parameters.
    // Excluded triangles keep label 0 and are not counted.
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        t->label = 0;
        if (t->excluded)
            continue;
        if (t->points[0]->label || t->points[1]->label || t->points[2]->label) {
            t->label = 1;
            ++elements;
            // A domain touched by any parameter is marked for all of them. Which parameter moves a
            // point can be told from point_marks alone.
            if (domain_number(t) >= 0)
                for (Marks& m : parameters)
                    m.domain_marks[domain_number(t)] = 1;
        }
    }
    // The count covers all parameters together and is repeated once per parameter: two parameters
    // and 120 elements print 120 twice.
    for (int i = 0; i < count; ++i)
        std::printf(kElementCountLine, elements);
}

// Fills xmin, xmax, ymin, ymax from the point labels, so the box spans the moving points of all
// parameters, not of one.
void fem2d_Sensitivity::marked_box(double box[4]) const
{
    bool any = false;
    for (const fem2d_Point* p = fem2d_mesh->points->head; p; p = p->next) {
        if (p->label == 0)
            continue;
        if (!any) {
            box[0] = box[1] = p->x;
            box[2] = box[3] = p->y;
            any = true;
        }
        box[0] = std::min(box[0], p->x);
        box[1] = std::max(box[1], p->x);
        box[2] = std::min(box[2], p->y);
        box[3] = std::max(box[3], p->y);
    }
    if (!any) {
        // With no marked point the mesh limits are stored swapped, which leaves each minimum no
        // smaller than its maximum and so shows an empty box.
        box[0] = fem2d_mesh->xmax();
        box[1] = fem2d_mesh->xmin();
        box[2] = fem2d_mesh->ymax();
        box[3] = fem2d_mesh->ymin();
    }
}

namespace {

// Direction signs d and weights w of a parameter's move for one element.
struct Move {
    int d[2] = {0, 0};
    double w[2] = {0.0, 0.0};
};

// Normalises the record's direction: (3, 4) keeps d = (3, 4) and gives w = (0.6, 0.8). A zero
// direction gives zeros in both, and the callers skip a component whose d is zero, so such a
// parameter contributes nothing.
Move record_move(const fem2d_SenstvPrmt& r)
{
    Move m;
    const double norm =
        std::hypot(static_cast<double>(r.direction[0]), static_cast<double>(r.direction[1]));
    for (int c = 0; c < 2; ++c) {
        m.d[c] = r.direction[c];
        m.w[c] = norm > 0.0 ? r.direction[c] / norm : 0.0;
    }
    return m;
}

} // namespace

// Builds the load of the derivative solve. Differentiating K u = f with a fixed f gives K u' = -K'
// u, so each moving vertex subtracts its weighted K' v from the rows of its element. The terms are
// added to whatever rhs already holds, so the caller decides what it starts from.
void fem2d_Sensitivity::scalar_potential_sensitivity_es(Fem_Matrix* matrix, fem2d_DofList&,
                                                        int parameter)
{
    const fem2d_SenstvPrmt& r = *record(parameter);
    const Marks& marks = parameters[parameter];
    const bool normals = !r.domain_oriented && r.outward_normal;
    const int panels = static_cast<int>(r.panel_ids.size());
    // Has to come before the element loop, since panel_direction averages the point normals stored
    // by this call.
    if (normals)
        panel_normals(r, panels);
    fem2d_Basis basis;
    basis.set_integration(fem2d_sys->formulation);
    const short kind = derivative_kind();
    double box[4];
    marked_box(box);
    std::printf(kCoEnergyBoxLine, box[0], box[1], box[2], box[3]);
    double up[2] = {0.0, 0.0}, dn[2] = {0.0, 0.0};
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        // The label says that some parameter touches the element; moves_with below then picks out
        // the points of this parameter.
        if (t->label == 0 || t->excluded)
            continue;
        // Set afresh for each element, because panel_direction replaces it with a direction that
        // holds for one triangle.
        Move move = record_move(r);
        if (normals)
            panel_direction(r, panels, t, move.d, move.w, parameter);
        double v[3];
        nodal_values(*fem2d_mesh, t, v);
        for (int m = 0; m < 3; ++m) {
            const fem2d_Point* p = t->points[m];
            if (!moves_with(marks, p))
                continue;
            for (int c = 0; c < 2; ++c) {
                fem2d_shape_derivative_matrix dk(kind, t, basis, m, c == 0 ? kUnitX : kUnitY, work,
                                                 length_unit, 1);
                dk.stiffness_derivative();
                const double delta = planix_detail::quadratic_form(work, v, v, 3, 3);
                // The printed sums take v^T K' v for both unit directions, without the weights and
                // before the test on move.d, so they also cover a direction in which the parameter
                // does not move. Points with y exactly 0 are in neither sum.
                if (p->y > 0.0)
                    up[c] += delta;
                else if (p->y < 0.0)
                    dn[c] += delta;
                if (move.d[c] == 0)
                    continue;
                for (int i = 0; i < 3; ++i) {
                    const int g = point_equation(t->points[i]);
                    if (g < 0)
                        continue;
                    double row = 0.0;
                    for (int j = 0; j < 3; ++j)
                        row += work[i][j] * v[j];
                    // The row product uses the v of all three points, including those without an
                    // equation: a fixed potential has no row of its own but still loads its
                    // neighbours' rows.
                    matrix->rhs[g] -= move.w[c] * row;
                }
            }
        }
    }
    const char* unit = fem2d_mesh->unit_name.c_str();
    std::printf(kUpLine, up[0] / length_unit, up[1] / length_unit, unit);
    std::printf(kDownLine, dn[0] / length_unit, dn[1] / length_unit, unit);
}

// Gets the derivative of ua^T K ub for one parameter from two stored solutions, with no further
// solve: the weighted element terms ua^T K' ub are summed over the moving vertices and both
// directions. Both solution files must exist for the current mesh, as their values are looked up
// by point id.
double fem2d_Sensitivity::adjoint_sensitivity(int a, int b, int parameter)
{
    const fem2d_SenstvPrmt& r = *record(parameter);
    const Marks& marks = parameters[parameter];
    fem2d_Basis basis;
    basis.set_integration(fem2d_sys->formulation);
    const short kind = derivative_kind();
    const int panels =
        static_cast<int>(r.domain_oriented ? r.domain_ids.size() : r.panel_ids.size());
    const bool normals = !r.domain_oriented && r.outward_normal;
    if (!r.domain_oriented)
        panel_normals(r, panels);
    double box[4];
    marked_box(box);
    std::printf(kCoEnergyBoxLine, box[0], box[1], box[2], box[3]);
    // Kinds 1 and 2 fill file_solution[0] and [1], so a and b may be the same index without
    // sharing storage.
    read_solution_file(a, 1, -1);
    read_solution_file(b, 2, -1);
    const std::vector<double>& ua = file_solution[0];
    const std::vector<double>& ub = file_solution[1];
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        const bool moves = moves_with(marks, t->points[0]) || moves_with(marks, t->points[1]) ||
                           moves_with(marks, t->points[2]);
        const int dm = domain_number(t);
        // Replaces the triangle labels of prepare_parameters with those of this parameter alone.
        // Run prepare_parameters again before a method that relies on the labels of all
        // parameters.
        t->label = moves && dm >= 0 && dm < static_cast<int>(marks.domain_marks.size()) &&
                   marks.domain_marks[dm];
    }
    double up[2] = {0.0, 0.0}, total = 0.0;
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        if (t->label == 0 || t->excluded)
            continue;
        const double va[3] = {ua[t->points[0]->id], ua[t->points[1]->id], ua[t->points[2]->id]};
        const double vb[3] = {ub[t->points[0]->id], ub[t->points[1]->id], ub[t->points[2]->id]};
        Move move = record_move(r);
        if (normals)
            panel_direction(r, panels, t, move.d, move.w, parameter);
        for (int m = 0; m < 3; ++m) {
            if (!moves_with(marks, t->points[m]))
                continue;
            for (int c = 0; c < 2; ++c) {
                if (move.d[c] == 0)
                    continue;
                fem2d_shape_derivative_matrix dk(kind, t, basis, m, c == 0 ? kUnitX : kUnitY, work,
                                                 length_unit, 1);
                dk.stiffness_derivative();
                const double delta = planix_detail::quadratic_form(work, va, vb, 3, 3);
                up[c] += delta;
                total += move.w[c] * delta;
            }
        }
    }
    const char* unit = fem2d_mesh->unit_name.c_str();
    std::printf(kUpLine, up[0] * kFemto, up[1] * kFemto, unit);
    // The sums here are not split by the sign of y: up holds the contributions of all the moving
    // points, and the down line prints zeros.
    std::printf(kDownLine, 0.0, 0.0, unit);
    std::printf(kPanelLine, total * kFemto, unit);
    return total * kPico;
}

// Reads one nodal solution into the slot kind - 1. Points that the file does not name stay 0, and
// for a repeated id the last value stands. A throw midway leaves the slot partly filled.
void fem2d_Sensitivity::read_solution_file(int index, int kind, int parameter)
{
    if (kind < 1 || kind > 4)
        throw yException2D(kSelectionType, kSelectionCode,
                           "Sensitivity: solution kind %d is not 1 to 4", kind);
    std::string name = std::string(fem2d_sys->primal_solution_name);
    // With the base name "sol", index 3 and parameter -1 the file is sol_3; with parameter 2 it is
    // sol_senstv_3_2.
    if (parameter == -1)
        name += "_" + std::to_string(index);
    else
        name += "_senstv_" + std::to_string(index) + "_" + std::to_string(parameter);
    std::vector<double>& values = file_solution[kind - 1];
    const int n_points = fem2d_mesh->points->count;
    values.assign(static_cast<std::size_t>(std::max(n_points, 0)), 0.0);
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "Sensitivity: cannot open the solution file %s", name.c_str());
    // Closes the file on each way out, including the throws inside the loop.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // A line with its continuation mark has to fit in 1023 characters, as the mark is looked for
    // in the piece that fgets returned.
    char line[kMaxLine];
    bool first = true;
    while (std::fgets(line, sizeof line, f)) {
        // The nodal block may follow a label line ("NodalSolution1 ...").
        if (first && std::isalpha(static_cast<unsigned char>(line[0]))) {
            first = false;
            // Skips the test for a continuation mark below, so a label line without one does not
            // end the block.
            continue;
        }
        first = false;
        const char* at = line;
        char* end = nullptr;
        // Takes id and value pairs until no further integer can be read, as at a backslash or the
        // line end. The line "0 1.5 1 2.5 \" sets points 0 and 1, then reading goes on with the
        // next line.
        for (;;) {
            const long id = std::strtol(at, &end, 10);
            if (end == at)
                break;
            at = end;
            const double value = std::strtod(at, &end);
            if (end == at)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                                   "Sensitivity: point %ld without a value in %s", id,
                                   name.c_str());
            at = end;
            if (id < 0 || id >= n_points)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                                   "Sensitivity: point %ld outside the mesh in %s", id,
                                   name.c_str());
            values[id] = value;
        }
        if (std::strchr(line, '\\') == nullptr)
            return; // the nodal block ends at the first line without a continuation
    }
}

// Gives each point on the chosen panels the mean of its edges' normals, weighted by 1/length so
// that short edges count more. Edges of length 1 and 2 with normals (1, 0) and (0, 1) give a
// weight of 1.5 and the normal (0.667, 0.333). The mean is not scaled back to unit length.
void fem2d_Sensitivity::panel_normals(const fem2d_SenstvPrmt& r, int panels)
{
    const std::size_t n = static_cast<std::size_t>(std::max(fem2d_mesh->points->count, 0));
    panel_weight.assign(n, 0.0);
    panel_nx.assign(n, 0.0);
    panel_ny.assign(n, 0.0);
    // Keeps the search range inside the list if a larger number of panels is passed.
    const int used = std::min(panels, static_cast<int>(r.panel_ids.size()));
    for (fem2d_Edge* e = fem2d_mesh->edges->head; e; e = e->next) {
        if (std::find(r.panel_ids.begin(), r.panel_ids.begin() + used, e->reference) ==
            r.panel_ids.begin() + used)
            continue;
        const fem_Vector2 normal = e->normal();
        const double length = e->length();
        // An edge without length would divide by zero, so it has no say in the mean.
        if (length <= 0.0)
            continue;
        for (const fem2d_Point* p : {e->p1, e->p2}) {
            panel_weight[p->id] += 1.0 / length;
            panel_nx[p->id] += normal.x / length;
            panel_ny[p->id] += normal.y / length;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (panel_weight[i] != 0.0) {
            panel_nx[i] /= panel_weight[i];
            panel_ny[i] /= panel_weight[i];
        }
}

// Sets one direction for the whole triangle from the normals of its moving points. It relies on
// panel_normals having been run for the same record.
void fem2d_Sensitivity::panel_direction(const fem2d_SenstvPrmt&, int, const fem2d_Triangle* t,
                                        int d[2], double w[2], int parameter)
{
    const Marks& marks = parameters[parameter];
    double mean[2] = {0.0, 0.0};
    int k = 0;
    for (const fem2d_Point* p : t->points)
        if (moves_with(marks, p) && static_cast<std::size_t>(p->id) < panel_nx.size()) {
            mean[0] += panel_nx[p->id];
            mean[1] += panel_ny[p->id];
            ++k;
        }
    for (int c = 0; c < 2; ++c) {
        // With no moving point the mean is taken as zero, and the element then drops out of the
        // caller's sums.
        const double n = k > 0 ? mean[c] / k : 0.0;
        // The move goes against the stored normal, and d carries the sign of w: a mean of (0.6,
        // -0.8) gives w = (-0.6, 0.8) and d = (-1, 1). Since d is zero exactly when w is, the
        // callers can skip on d alone.
        w[c] = -n;
        d[c] = n == 0.0 ? 0 : (n < 0.0 ? 1 : -1);
    }
}
