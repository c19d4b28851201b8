// Solution maps: unknowns -> nodal values (component i of point P at
// ndof * id + i, times P's matching sign factor), floating potentials,
// conductor potentials of electrostatics, link totals, circuit values, and
// the solution dumps read back by fem2d_Solution's dump readers.
#include "fem2d_MapSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverContext.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <algorithm>
#include <vector>

namespace {

using cplx = std::complex<double>;

constexpr const char* kRegistering = "Registering circuit solution ...";

// Returns the array unchanged when it exists, so the check can sit inside an initializer. A null
// array throws the missing-input error naming the array, before the caller has written any value.
double* require(double* a, const char* what)
{
    if (!a)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "solution map: the %s array does not exist", what);
    return a;
}

// What a point without an unknown (negative dof) ends with.
enum class Unsolved { kKeep, kZero, kDirichlet };

// A point without a matching link, or a call with apply off, gets 1.0, so copy_nodal can multiply
// unconditionally. With a link factor of -1, an unknown of 0.5 is stored as -0.5.
double sign_factor(const fem2d_Point& p, bool apply)
{
    return (apply && p.link) ? p.link->factor : 1.0;
}

// The value of the first Dirichlet (or nodal) entry that fixes p; 0 when none.
double dirichlet_value(const fem2d_BndcdList* bc, const fem2d_Point& p)
{
    if (!bc)
        return 0.0;
    // Dirichlet entries match the point's reference number, and reference 0 matches none of them.
    // They are searched before the nodal entries, which match the point id, so a point fixed by
    // both takes the Dirichlet value. Within a list the first match wins.
    for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
        if (d->id == p.reference && p.reference != 0)
            return d->value();
    for (const fem2d_NodalBndcd* n = bc->nodal_head; n; n = n->next)
        if (n->id == p.id)
            return n->value();
    return 0.0;
}

// Destination of one nodal copy. The arrays are borrowed, and each has to hold ndof values for
// every point that count admits.
struct Target {
    double* re;
    double* im; // null for real maps
    int count;  // points the arrays hold
};

// The nodal copy for real (u_re) or complex (u_c) unknowns.
void copy_nodal(const Fem2d_Mesh& mesh, const fem2d_BndcdList* bc, const double* u_re,
                const cplx* u_c, const Target& t, int ndof, bool apply_sign, Unsolved unsolved)
{
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        // Bounds both arrays by point id. When a solution holds fewer points than the mesh,
        // callers pass the smaller count and the remaining mesh points are skipped here.
        if (p->id < 0 || p->id >= t.count)
            continue;
        const double f = sign_factor(*p, apply_sign);
        // At most six components are copied, while the stride below stays the full ndof.
        for (int i = 0; i < ndof && i < 6; ++i) {
            // Values of one point lie side by side: with ndof 2, component 1 of point 7 goes to 2
            // * 7 + 1 = 15. The product is formed in long rather than int.
            const long at = static_cast<long>(ndof) * p->id + i;
            // Index into the unknown vector; a negative number means the component was not solved
            // for, and the unsolved mode then decides what is stored.
            const int d = p->current_dof_number[i];
            if (d >= 0) {
                // Callers pass exactly one of u_re and u_c. With real unknowns an imaginary array,
                // if there is one, is left alone in this branch.
                t.re[at] = (u_re ? u_re[d] : u_c[d].real()) * f;
                if (t.im && u_c)
                    t.im[at] = u_c[d].imag() * f;
            } else if (unsolved != Unsolved::kKeep) {
                // The prescribed value belongs to component 0; further components of a fixed point
                // become 0, as does the imaginary part. Under kKeep neither array is touched, so
                // whatever was stored before the copy survives.
                t.re[at] =
                    unsolved == Unsolved::kDirichlet && i == 0 ? dirichlet_value(bc, *p) : 0.0;
                if (t.im)
                    t.im[at] = 0.0;
            }
        }
    }
}

// Pairs the k-th floating entry with unknown k, so the floating potentials have to be the first
// unknowns, in list order. Reordering the list without renumbering the unknowns would mix them up.
// For complex unknowns the real part is stored.
void floating_potentials(fem2d_BndcdList* bc, const double* u_re, const cplx* u_c)
{
    if (!bc)
        return;
    int k = 0;
    for (fem2d_Floating* f = bc->floating_head; f; f = f->next, ++k)
        f->potential = u_re ? u_re[k] : u_c[k].real();
}

// One potential per domain number (array covers the largest number): the
// nodal value of an inactive conductor's nodes, spread to all of them.
template <typename IsConductor>
void conductor_potentials(const Fem2d_Mesh& mesh, double* nodal, int count, IsConductor conductor)
{
    // The table is sized by the largest domain number in use, because domain numbers index it
    // directly: numbers 0, 2 and 5 give six entries. A mesh without triangles, or with only
    // negative numbers, has nothing to spread.
    int largest = -1;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        largest = std::max(largest, t->domain_index);
    if (largest < 0)
        return;
    // 0.0 doubles as the mark for "no value found", so a conductor whose nodes are all zero is
    // left as it is by the second pass.
    std::vector<double> potential(static_cast<std::size_t>(largest) + 1, 0.0);
    const auto valid = [count](const fem2d_Point* p) { return p && p->id >= 0 && p->id < count; };
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->excluded || !conductor(*t) || t->domain_index < 0)
            continue;
        // Each non-zero node overwrites the entry, so the last one met in triangle order supplies
        // the potential of the whole domain.
        for (const fem2d_Point* p : t->points)
            if (valid(p) && nodal[p->id] != 0.0)
                potential[t->domain_index] = nodal[p->id];
    }
    // Spreading needs a second pass, since the node that carries the value may belong to a later
    // triangle than the nodes that lack it.
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->excluded || !conductor(*t) || t->domain_index < 0 ||
            potential[t->domain_index] == 0.0)
            continue;
        for (const fem2d_Point* p : t->points)
            if (valid(p))
                nodal[p->id] = potential[t->domain_index];
    }
}

// Sum over the link's terms of u[dof] * coefficient.
cplx link_total(const fem2d_LinkObj& link, const double* u_re, const cplx* u_c)
{
    // Terms without a dof add nothing. With u[3] = 2 and u[8] = 5 under coefficients 1 and -1 the
    // total is 2 - 5 = -3. A dof that is present must carry a valid unknown number, because it
    // indexes u directly.
    cplx total = 0.0;
    for (int k = 0; k < link.n_link; ++k) {
        if (!link.dofs || !link.dofs[k])
            continue;
        const int d = link.dofs[k]->number;
        total += (u_re ? cplx(u_re[d]) : u_c[d]) * link.coefficients[k];
    }
    return total;
}

// Problem types whose dual solves carry terminal links.
bool has_links(int problem_type)
{
    return problem_type == 0 || problem_type == 1 || problem_type == 11 || problem_type == 12;
}

// The first point's component count serves as the stride for the whole mesh, so all points must
// agree on it. The result is at least 1, also for an empty mesh.
int first_ndof(const Fem2d_Mesh& mesh)
{
    return mesh.points->head ? std::max(mesh.points->head->ndof(), 1) : 1;
}

// Dump entries: "\\\n" before every entry whose running count is a positive
// multiple of the line length; only non-zero (real part) values.
class DumpWriter {
public:
    DumpWriter(FILE* f, int per_line) : f_(f), per_line_(per_line) {}
    void real(int id, double v)
    {
        // Zeros are left out of the dump and do not count towards the line length, so a reader has
        // to take an absent id as zero.
        if (v == 0.0)
            return;
        brk();
        std::fprintf(f_, "%d %15.8e ", id, v);
    }
    void complex(int id, double re, double im)
    {
        if (re == 0.0)
            return;
        brk();
        std::fprintf(f_, "%d %15.8e %15.8e ", id, re, im);
    }

private:
    // Runs before an entry is printed. With 10 per line the continuation comes before entries 11
    // and 21, and exactly 10 entries leave no dangling continuation at the end.
    void brk()
    {
        if (count_ > 0 && count_ % per_line_ == 0)
            std::fputs("\\\n", f_);
        ++count_;
    }
    FILE* f_;
    int per_line_;
    long count_ = 0;
};

void dump_nodal(FILE* f, const Fem2d_Mesh& mesh, const double* re, const double* im, int ndof)
{
    // A complex entry carries two numbers, so half as many fit on a line. Whether im is null also
    // selects the entry form below.
    DumpWriter w(f, im ? 5 : 10);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (p->id < 0 || p->id >= mesh.points->count)
            continue;
        for (int i = 0; i < ndof; ++i) {
            // Same layout as copy_nodal writes. The entry names the point but not the component,
            // so with ndof 2 a point can appear twice, component 0 first.
            const long at = static_cast<long>(ndof) * p->id + i;
            if (im)
                w.complex(p->id, re[at], im[at]);
            else
                w.real(p->id, re[at]);
        }
    }
}

// Closes the dump file on every path.
struct DumpFile {
    // Owned from construction on: the stream the caller passed in is closed here, and the caller
    // must neither use nor close it after the dump call.
    FILE* f;
    explicit DumpFile(FILE* f_) : f(f_)
    {
        // Throwing from the constructor means the destructor does not run, so fclose is not
        // reached with a null stream.
        if (!f)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "solution map: no open dump file");
    }
    ~DumpFile() { std::fclose(f); }
};

} // namespace

// Writes the real unknowns into the mesh's own nodal array. The conductor spread runs before the
// copy and therefore works on values already in that array. The copy then replaces the nodes that
// have unknowns, while kKeep lets the spread values stand on the others.
void fem2d_MapSolution::map_nodal_solution(const double* u)
{
    fem2d_PointList& pl = *mesh->points;
    double* nodal = require(pl.solution, "nodal value");
    fem2d_BndcdList* bc = sys->bndcd_list;
    if (sys->problem_type == 0)
        conductor_potentials(*mesh, nodal, pl.count,
                             [](const fem2d_Triangle& t) { return t.is_conductor; });
    // Sign factors are applied here only when the system has matching conditions; the other maps
    // in the class apply them to every linked point.
    const bool matching = bc && bc->matching_head;
    copy_nodal(*mesh, bc, u, nullptr, {nodal, nullptr, pl.count}, first_ndof(*mesh), matching,
               Unsolved::kKeep);
    floating_potentials(bc, u, nullptr);
}

// Fills the given solution, or the mesh's own array when s is null. Link totals go to the edges'
// link objects in both cases.
void fem2d_MapSolution::map_vector_potential(const double* u, fem2d_Solution* s)
{
    fem2d_PointList& pl = *mesh->points;
    // A solution may hold another number of points than the mesh has now, and the smaller count
    // keeps the copy inside both.
    const Target t = s ? Target{require(s->nodal_values, "nodal value"), nullptr,
                                std::min(s->num_points, pl.count)}
                       : Target{require(pl.solution, "nodal value"), nullptr, pl.count};
    // With one component and kDirichlet, each point in range is rewritten: fixed points receive
    // their boundary value and other points without an unknown become 0.
    copy_nodal(*mesh, sys->bndcd_list, u, nullptr, t, 1, true, Unsolved::kDirichlet);
    if (!has_links(sys->problem_type))
        return;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->link_obj)
            e->link_obj->value = link_total(*e->link_obj, u, nullptr).real();
}

void fem2d_MapSolution::map_nodal_solution_complex(const cplx* u)
{
    fem2d_PointList& pl = *mesh->points;
    const Target t{require(pl.solution, "nodal value"),
                   require(pl.solution_imag, "imaginary nodal value"), pl.count};
    // Points without an unknown keep both their real and imaginary parts, so prescribed values
    // must be in the arrays before this call.
    copy_nodal(*mesh, sys->bndcd_list, nullptr, u, t, first_ndof(*mesh), true, Unsolved::kKeep);
    floating_potentials(sys->bndcd_list, nullptr, u);
}

// Uses a fixed stride of one value per point, unlike map_nodal_solution_complex, and fills the
// link totals instead of the floating potentials.
void fem2d_MapSolution::map_scalar_potential_complex(const cplx* u)
{
    fem2d_PointList& pl = *mesh->points;
    const Target t{require(pl.solution, "nodal value"),
                   require(pl.solution_imag, "imaginary nodal value"), pl.count};
    copy_nodal(*mesh, sys->bndcd_list, nullptr, u, t, 1, true, Unsolved::kKeep);
    if (!has_links(sys->problem_type))
        return;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->link_obj) {
            // Summed once as a complex number, so that both parts come from the same terms.
            const cplx total = link_total(*e->link_obj, nullptr, u);
            e->link_obj->value = total.real();
            e->link_obj->value_imag = total.imag();
        }
}

void fem2d_MapSolution::map_to_solution_complex(fem2d_Solution* s, const cplx* u)
{
    fem2d_PointList& pl = *mesh->points;
    double* re = require(pl.solution, "nodal value");
    double* im = require(pl.solution_imag, "imaginary nodal value");
    // Both nodal arrays have been checked by now, so s is not handed a missing one. The copy that
    // follows writes to the mesh's arrays, which later maps on this mesh overwrite.
    s->borrow_arrays(re, im, mesh->edges->solution, mesh->edges->solution_imag);
    copy_nodal(*mesh, sys->bndcd_list, nullptr, u, {re, im, pl.count}, first_ndof(*mesh), true,
               Unsolved::kKeep);
    floating_potentials(sys->bndcd_list, nullptr, u);
}

void fem2d_MapSolution::map_to_solution(fem2d_Solution* s, const double* u)
{
    const int count = std::min(s->num_points, mesh->points->count);
    double* nodal = require(s->nodal_values, "nodal value");
    copy_nodal(*mesh, sys->bndcd_list, u, nullptr, {nodal, nullptr, count}, 1, true,
               Unsolved::kKeep);
    // Here the spread follows the copy, the reverse of map_nodal_solution: it starts from the
    // values just stored and may overwrite copied ones on inactive conductor triangles. Conductors
    // are recognised by the triangle's domain rather than by the flag on the triangle.
    if (sys->problem_type == 0)
        conductor_potentials(*mesh, nodal, count, [](const fem2d_Triangle& t) {
            return t.domain && t.domain->is_conductor();
        });
    floating_potentials(sys->bndcd_list, u, nullptr);
}

void fem2d_MapSolution::map_nodal_solution_dump(FILE* f, const double* u)
{
    // Takes over f before the mapping, so an error thrown for a missing array still closes the
    // file.
    DumpFile file(f);
    map_nodal_solution(u);
    std::fputs("NodalSolution1 (nodal dof)\n", f);
    dump_nodal(f, *mesh, mesh->points->solution, nullptr, first_ndof(*mesh));
    std::fputs("\n\nEdgeSource\n", f);
    const fem2d_EdgeList& el = *mesh->edges;
    DumpWriter w(f, 10);
    // Without a source array the section keeps its title and has no entries.
    if (el.source)
        for (const fem2d_Edge* e = el.head; e; e = e->next)
            if (e->id >= 0 && e->id < el.count)
                w.real(e->id, el.source[e->id]);
    std::fputs("\n", f);
}

void fem2d_MapSolution::map_edge_solution_dump(FILE* f, const double* u)
{
    DumpFile file(f);
    fem2d_PointList& pl = *mesh->points;
    fem2d_EdgeList& el = *mesh->edges;
    copy_nodal(*mesh, sys->bndcd_list, u, nullptr,
               {require(pl.solution, "nodal value"), nullptr, pl.count}, 1, true, Unsolved::kKeep);
    const bool links = has_links(sys->problem_type);
    // Totals are stored before anything is printed, because the LinkEdgeSolution section below
    // reads them back from the link objects.
    if (links)
        for (fem2d_Edge* e = el.head; e; e = e->next)
            if (e->link_obj) {
                e->link_obj->value = link_total(*e->link_obj, u, nullptr).real();
                // The per-edge copy is optional and indexed by edge id, hence the range check; the
                // link object has its value either way.
                if (el.link_values && e->id >= 0 && e->id < el.count)
                    el.link_values[e->id] = e->link_obj->value;
            }
    std::fputs("EdgeSolution1 (nodal dof)\n", f);
    dump_nodal(f, *mesh, pl.solution, nullptr, 1);
    std::fputs("\n\n", f);
    if (!links)
        return;
    std::fputs("LinkEdgeSolution\n", f);
    DumpWriter w(f, 10);
    for (const fem2d_Edge* e = el.head; e; e = e->next)
        if (e->link_obj)
            w.real(e->id, e->link_obj->value);
    std::fputs("\n", f);
}

void fem2d_MapSolution::map_nodal_solution_complex_dump(FILE* f, const cplx* u)
{
    DumpFile file(f);
    fem2d_PointList& pl = *mesh->points;
    const int ndof = first_ndof(*mesh);
    const Target t{require(pl.solution, "nodal value"),
                   require(pl.solution_imag, "imaginary nodal value"), pl.count};
    // kZero clears points without an unknown in the mesh arrays as well. As DumpWriter drops
    // zeros, those points do not appear in the file, and no values from an earlier solve slip into
    // it.
    copy_nodal(*mesh, sys->bndcd_list, nullptr, u, t, ndof, true, Unsolved::kZero);
    std::fputs("NodalSolution1 (nodal dof)\n", f);
    dump_nodal(f, *mesh, t.re, t.im, ndof);
    std::fputs("\n", f);
}

void fem2d_MapSolution::map_edge_solution_complex_dump(FILE* f, const cplx* u)
{
    DumpFile file(f);
    fem2d_PointList& pl = *mesh->points;
    const Target t{require(pl.solution, "nodal value"),
                   require(pl.solution_imag, "imaginary nodal value"), pl.count};
    copy_nodal(*mesh, sys->bndcd_list, nullptr, u, t, 1, true, Unsolved::kZero);
    std::fputs("EdgeSolution1 (nodal dof)\n", f);
    dump_nodal(f, *mesh, t.re, t.im, 1);
    std::fputs("\n\n", f);
    if (!has_links(sys->problem_type))
        return;
    std::fputs("LinkEdgeSolution\n", f);
    DumpWriter w(f, 5);
    // Totals are formed and written in one pass here, since each is needed just once.
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->link_obj) {
            const cplx total = link_total(*e->link_obj, nullptr, u);
            e->link_obj->value = total.real();
            w.complex(e->id, total.real(), total.imag());
        }
    std::fputs("\n", f);
}

void fem2d_MapSolution::map_circuit_solution_complex(const cplx* u)
{
    if (sys->context && sys->progress)
        sys->progress->setMessage(kRegistering);
    fem2d_CircuitList* c = sys->circuit_list;
    if (!c)
        return;
    // Both arrays are checked before the loop, so a missing imaginary array does not leave the
    // real one half updated.
    require(c->values, "circuit value");
    require(c->values_imag, "imaginary circuit value");
    for (const fem2d_Circuit* k = c->domain_circuits; k; k = k->next) {
        // Two numberings meet here: results go by circuit index, unknowns by dof number. A circuit
        // with index 2 and dof number 340 stores u[340] in values[2].
        c->values[k->index] = u[k->dof_number].real();
        c->values_imag[k->index] = u[k->dof_number].imag();
    }
}
