// The .sol text results: header by kind, nodal and triangle records of the
// potential writers (triangle corners from the mesh file's element table),
// reaction-force rows and the circuit-current table. Values of the mesh's
// current arrays; step 2 with by_step set selects the imaginary ones.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "results/nodal_flux_density.h"
#include "results/registry_input.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using planix::results::require_system_and_mesh;

// Writes the opening of the .sol file chosen by the member kind. Kinds 0 to 2 and 5 to 8 name one
// quantity; kinds outside that set get no solution header and start directly with the TimeSteps
// line.
void fem2d_RgstSolution::write_header()
{
    FILE* f = output();
    const char* base = base_name ? base_name : "";
    const char* quantity = nullptr;
    switch (kind) {
    case 0:
        std::fprintf(f, "NodalSolution\nPrbFile %s\nQuantities 1 VectorPotential\n", base);
        break;
    case 1:
    case 5:
    case 7:
        quantity = "OneFormField";
        break;
    case 2:
    case 6:
    case 8:
        quantity = "TwoFormField";
        break;
    default:
        break;
    }
    if (quantity)
        std::fprintf(f, "ElementSolution\nPrbFile %s\nQuantities 1 %s\n", base, quantity);
    std::fprintf(f, "TimeSteps %d\n", num_steps);
    // Kind 11 alone goes on to a table heading after the TimeSteps line.
    if (kind != 11)
        return;
    std::fputs("Reaction forces of constraints\n", f);
    std::fprintf(f, "PrbFile %s\n", base);
    std::fputs("step | time", f);
    // Two columns per Dirichlet condition, in list order. register_reactionforces walks the same
    // list and writes two numbers per entry, so heading and rows match only while both loops keep
    // this order. A condition named "left" gives " | left_x | left_y".
    if (sys && sys->bndcd_list)
        for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next) {
            const char* name = d->name() ? d->name() : "";
            std::fprintf(f, " | %s_x | %s_y", name, name);
        }
    std::fputs("\n", f);
}

// Takes the step count from its argument, not from num_steps as write_header does. Kinds other
// than 4 and 6 get just the TimeSteps line.
void fem2d_RgstSolution::write_transient_header(int steps)
{
    FILE* f = output();
    const char* base = base_name ? base_name : "";
    if (kind == 4)
        std::fprintf(f, "NodalSolution\nPrbFile %s\nQuantities 1 VectorPotential\n", base);
    else if (kind == 6)
        std::fprintf(f, "ElementSolution\nPrbFile %s\nQuantities 1 TwoFormField\n", base);
    std::fprintf(f, "TimeSteps %d\n", steps);
}

// One unscaled value of the real nodal array per point. A flag other than -1 or 0 writes the
// values without a title line, which lets the caller put its own heading first.
void fem2d_RgstSolution::register_nodal_potential(int flag)
{
    require_system_and_mesh(sys, mesh, "register_nodal_potential");
    FILE* f = output();
    if (flag == -1)
        std::fputs("NodalSolution 1 ScalarPotential\n", f);
    else if (flag == 0)
        std::fputs("NodalSolution 1 VectorPotential\n", f);
    const double* a = planix::results::nodal_array(*mesh, false, "register_nodal_potential");
    // The array is indexed by point id, not by position in the list.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%d %e\n", p->id, a[p->id]);
}

// Reads the state left in by_step and step: the imaginary nodal values are taken just when by_step
// is set and step is 2.
void fem2d_RgstSolution::register_scalar_potential()
{
    require_system_and_mesh(sys, mesh, "register_scalar_potential");
    FILE* f = output();
    // Must come before the loop, which bounds its ids by num_elements and takes the corners from
    // element_nodes.
    read_original_mesh();
    const double* a =
        planix::results::nodal_array(*mesh, by_step && step == 2, "register_scalar_potential");
    const int t = sys->problem_type;
    // Problem types 2 to 4 in formulation 1 are divided by the mesh unit; a unit of 0.001
    // multiplies the nodal values by 1000. Other combinations are written as stored.
    const double factor = ((t >= 2 && t <= 4) && sys->formulation == 1) ? 1.0 / mesh->unit : 1.0;
    const int n = mesh->triangles->count;
    for (const fem2d_Triangle* tr = mesh->triangles->head; tr; tr = tr->next) {
        // Such triangles get no line at all, so the record can hold fewer lines than the mesh has
        // triangles. register_vector_potential writes zero rows for them instead.
        if (tr->excluded || tr->id < 0 || tr->id >= n || tr->id >= num_elements)
            continue;
        const int* c = element_nodes[tr->id];
        std::fprintf(f, "%d %e %e %e \n", tr->id, factor * a[c[0]], factor * a[c[1]],
                     factor * a[c[2]]);
    }
}

// Writes the "step value" line ahead of the record, then stores step and by_step, because the
// short overload picks its array from these members. They keep their new values after the call.
void fem2d_RgstSolution::register_scalar_potential(bool by_step_, int step_, double value)
{
    std::fprintf(output(), "%d %e\n", step_, value);
    step = step_;
    by_step = by_step_;
    register_scalar_potential();
}

// Corner values of the potential, scaled per triangle, so a point shared by two materials can have
// a different value in each of them.
void fem2d_RgstSolution::register_vector_potential(short property, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_vector_potential");
    FILE* f = output();
    read_original_mesh();
    const double* a =
        planix::results::nodal_array(*mesh, by_step && step == 2, "register_vector_potential");
    const double s = mesh->unit;
    const int n = mesh->triangles->count;
    for (const fem2d_Triangle* tr = mesh->triangles->head; tr; tr = tr->next) {
        // Tested before element_nodes is indexed. The zero row keeps one line per triangle in the
        // mesh list.
        if (tr->excluded || tr->id < 0 || tr->id >= n || tr->id >= num_elements) {
            std::fprintf(f, "%d %e %e %e\n", tr->id, 0.0, 0.0, 0.0);
            continue;
        }
        // Property 1 brings in the material factor times the unit; any other property leaves k at
        // 1.
        const double k = property == 1 ? planix::results::material_factor(*tr, 1) * s : 1.0;
        // With amplitude 1 and unit 0.001 the factor is 1e6 for a property other than 1. For
        // property 1 and a material factor of 2, k is 0.002 and the factor 2000.
        const double factor = amplitude * k / (s * s);
        const int* c = element_nodes[tr->id];
        std::fprintf(f, "%d %e %e %e \n", tr->id, factor * a[c[0]], factor * a[c[1]],
                     factor * a[c[2]]);
    }
}

// The step line has to precede the triangle rows, and step and by_step have to be set before the
// short overload chooses between real and imaginary values.
void fem2d_RgstSolution::register_vector_potential(short property, double amplitude, bool by_step_,
                                                   int step_, double value)
{
    std::fprintf(output(), "%d %e\n", step_, value);
    step = step_;
    by_step = by_step_;
    register_vector_potential(property, amplitude);
}

// A step line followed by one real, unscaled value per point; the members step and by_step are
// neither read nor changed.
void fem2d_RgstSolution::register_transient_vector_potential(int step_, double value)
{
    require_system_and_mesh(sys, mesh, "register_transient_vector_potential");
    FILE* f = output();
    std::fprintf(f, "%d %e\n", step_, value);
    const double* a =
        planix::results::nodal_array(*mesh, false, "register_transient_vector_potential");
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%d %e\n", p->id, a[p->id]);
}

// Writes the field's amplitude at the triangle corners, smoothed inside each domain separately. A
// point on an interface therefore has one mean per domain, and the jump between materials survives
// in the output.
void fem2d_RgstSolution::register_transient_two_form_field(short property, double amplitude,
                                                           int step_, double value)
{
    require_system_and_mesh(sys, mesh, "register_transient_two_form_field");
    FILE* f = output();
    std::fprintf(f, "%d %e\n", step_, value);
    read_original_mesh();
    // Without domains the record consists of its step line alone.
    if (!mesh->domains)
        return;
    const double* a =
        planix::results::nodal_array(*mesh, false, "register_transient_two_form_field");
    const double s = mesh->unit;
    const int n_points = mesh->points->count;
    const int n = mesh->triangles->count;
    // Sized by the number of points and indexed by point id, so ids have to lie in 0 to n_points -
    // 1.
    std::vector<double> sum(n_points), weight(n_points);
    std::vector<const fem2d_Triangle*> selected;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        // Sums of the previous domain would otherwise leak into this one through shared interface
        // points.
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(weight.begin(), weight.end(), 0.0);
        selected.clear();
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            // The id tests protect the later access to element_nodes; property 1 keeps conductors
            // only.
            if (t->excluded || t->domain_index != d->id || t->id < 0 || t->id >= n ||
                t->id >= num_elements || (property == 1 && !d->is_conductor()))
                continue;
            // Remembers the accepted triangles, since their rows can be written only after the
            // means of the whole domain are complete.
            selected.push_back(t);
            double b[2];
            t->two_form_field(b, 0.0, 0.0, a, mesh->edges->solution);
            double angle[3];
            t->get_angle(&angle[0], &angle[1], &angle[2]);
            // A property outside 0 to 2, or a domain without material, uses a plain factor of 1,
            // without the unit.
            const double m = (property >= 0 && property <= 2 && d->material)
                                 ? d->material->get_material(property) * s
                                 : 1.0;
            // For b = (3e-6, 4e-6), m = 1, amplitude 1 and s = 0.001 this gives 5e-6 / 1e-6 = 5.
            const double amp = std::hypot(b[0], b[1]) * m * amplitude / (s * s);
            if (t->id < 10)
                std::printf(" triangle->id=%d, amplitude=%e\n", t->id, amp);
            for (int c = 0; c < 3; ++c) {
                // Each corner angle weights the triangle's constant amplitude: amplitudes 2 and 4
                // with angles in the ratio 1 to 3 give (2 + 12) / 4 = 3.5 at the shared point.
                sum[t->points[c]->id] += amp * angle[c];
                weight[t->points[c]->id] += angle[c];
            }
        }
        // Points the domain does not touch have weight 0 and stay at 0 without a division.
        for (int i = 0; i < n_points; ++i)
            if (weight[i] != 0.0)
                sum[i] /= weight[i];
        for (const fem2d_Triangle* t : selected) {
            // The corner order follows the element table, while the sums were stored under the ids
            // of t->points; both must number the points alike.
            const int* c = element_nodes[t->id];
            std::fprintf(f, "%d %e %e %e\n", t->id, sum[c[0]], sum[c[1]], sum[c[2]]);
        }
    }
}

// One row under the heading of kind 11: step, value, then two force components per Dirichlet
// condition in list order.
void fem2d_RgstSolution::register_reactionforces(int step_, double value)
{
    FILE* f = output();
    std::fprintf(f, "%d %e", step_, value);
    if (sys && sys->bndcd_list)
        for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
            std::fprintf(f, " %e %e", d->reaction_force[0], d->reaction_force[1]);
    std::fputs("\n", f);
}

// Opens the circuit table in the project folder and writes its two heading lines. The data rows
// come from write_transient_current, which expects the columns in this same circuit order.
void fem2d_RgstSolution::register_circuit_current(double end_time, double time_step)
{
    if (!sys)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "register_circuit_current: the registry has no system");
    // The name must be set before open_for_writing, and the lines below write to the member file
    // directly.
    set_file_name(
        planix_detail::join_path(sys->project_folder, "table_Circuit_Current.txt").c_str());
    open_for_writing();
    std::fputs("time   ", file);
    // Starts at 1 for the time column.
    int columns = 1;
    if (sys->circuit_list) {
        int k = 0;
        for (const fem_Circuit* c = sys->circuit_list->head; c && k < sys->circuit_list->count;
             c = c->next, ++k) {
            // One label per column: a circuit without a name gets "I<k>".
            if (c->name() && c->name()[0] != '\0' && !std::strpbrk(c->name(), " \t"))
                std::fprintf(file, "%s   ", c->name());
            else
                std::fprintf(file, "I%d   ", k);
            ++columns;
        }
    }
    std::fputs("  \n", file);
    // The row of time 0 and one per step; the quotient is rounded so that
    // an end time of S steps declares S + 1 rows whatever its last bit.
    const int rows =
        time_step > 0.0 ? static_cast<int>(std::floor(end_time / time_step + 1e-9)) + 1 : 1;
    std::fprintf(file, "%d  %d \n", rows, columns);
}

// The array must hold one value per circuit, in list order. Without a system or circuit list only
// the time is written and values is not read.
void fem2d_RgstSolution::write_transient_current(double time, const double* values)
{
    FILE* f = output();
    std::fprintf(f, "%f   ", time);
    const int n = (sys && sys->circuit_list) ? sys->circuit_list->count : 0;
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%f   ", values[i]);
    std::fputs("\n", f);
}

// Writes a row without a time column from values[first] to values[first + count - 1]; a count of 0
// gives an empty line.
void fem2d_RgstSolution::write_transient_current(const double* values, int first, int count)
{
    FILE* f = output();
    for (int i = 0; i < count; ++i)
        std::fprintf(f, "%f   ", values[first + i]);
    std::fputs("\n", f);
}
