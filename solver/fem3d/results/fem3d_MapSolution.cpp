// Solution maps: a vector indexed by unknown row into the entity arrays,
// and the solution-file blocks written while mapping. Blocks are written in
// list order with " \" line breaks every 10 entries (5 for the complex
// ones), numbers in scientific notation with six digits after the point.
#include "fem3d_MapSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_CircuitList.h"
#include "yException3D.h"

#include <algorithm>
#include <cstring>
#include <ios>
#include <memory>
#include <string>

namespace {

using Complex = std::complex<double>;

// The sign an edge's row enters with, as the assembly takes it: a slave
// edge of a sliding interface shares its master's row with the pairing's
// weight (-1 where the two run against each other).
double row_sign(const fem3d_Edge* e)
{
    return e->master ? e->master->sign() : static_cast<double>(e->sign);
}

constexpr int kRealBreak = 10;
constexpr int kComplexBreak = 5;
constexpr const char* kNodalBlock = "NodalSolution1 (nodal dof)";
constexpr const char* kEdgeBlock = "EdgeSolution1 (edge dof)";
constexpr const char* kSourceBlock = "EdgeSource (edge dof)";
constexpr const char* kLinkEdgeBlock = "LinkEdgeSolution";
constexpr const char* kLinkFacetBlock = "LinkFacetSolution";
constexpr const char* kCircuitBlock = "CircuitSolution1";
constexpr const char* kFloatingLine = " floating potential %d = %e\n";
constexpr const char* kFloatingComplexLine = " floating potential %d = %e,%e\n";
constexpr const char* kPotentialKind = "_scalar_potential_";
constexpr const char* kRegistering = "Registering solution ...";

// Entries of one block: " \" and a line end before every `per_line`-th entry.
class BlockWriter {
public:
    BlockWriter(std::ostream& out, int per_line) : out_(out), per_line_(per_line) {}
    std::ostream& entry(const char* lead = " ")
    {
        // The break comes before entry 11, 21 and so on rather than after entry 10, so a block of
        // exactly ten entries ends without a dangling continuation.
        if (written_ > 0 && written_ % per_line_ == 0)
            out_ << " \\\n";
        ++written_;
        return out_ << lead;
    }

private:
    // Held by reference: the stream must outlive the writer. Each block needs a writer of its own,
    // because the count is never reset.
    std::ostream& out_;
    int per_line_;
    int written_ = 0;
};

// The mechanical problem types carry several components per point.
bool several_components(int problem_type)
{
    // True for 15 to 17 and 19 to 24; type 18 lies inside the range but has one value per point.
    return problem_type != 18 && problem_type >= 15 && problem_type <= 24;
}

// The first point of the list on the floating conductor `id` (or null).
const fem3d_Point* floating_point(const fem3d_PointList* points, int id)
{
    // The first match speaks for the whole conductor, and its row is the one reported. The scan
    // starts at the head again for each conductor.
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (p->ref == id)
            return p;
    return nullptr;
}

// Calls report(id, row) for every floating conductor with a point.
template <class Report>
void each_floating_conductor(const Fem3d_Sys* sys, const fem3d_PointList* points, Report report)
{
    // Without a system or a boundary list there is nothing to report. A conductor that no point
    // refers to is passed over silently.
    const fem3d_BndcdList* bc = sys ? sys->bndcd_list : nullptr;
    for (const fem3d_Floating* f = bc ? bc->floating.head : nullptr; f != nullptr; f = f->next)
        if (const fem3d_Point* p = floating_point(points, f->id))
            report(f->id, p->dof_no[0]);
}

void report_floating(const Fem3d_Sys* sys, const fem3d_PointList* points, const double* x)
{
    each_floating_conductor(sys, points, [x](int id, int row) {
        // A negative row means the potential is not an unknown, so x has no entry for it and
        // nothing is printed.
        if (row >= 0)
            std::printf(kFloatingLine, id, x[row]);
    });
}

void report_floating(const Fem3d_Sys* sys, const fem3d_PointList* points, const Complex* z)
{
    each_floating_conductor(sys, points, [z](int id, int row) {
        if (row >= 0)
            std::printf(kFloatingComplexLine, id, z[row].real(), z[row].imag());
    });
}

int row_of(const fem3d_Dof* d)
{
    // A missing unknown gets the same -1 as one without a row, so the sums below need a single
    // test.
    return d ? d->row : -1;
}

// Sum of coefficient times entry over the record's links (rows < 0 skipped).
double link_total(const fem3d_EdgeLink* link, const double* x)
{
    // Coefficients 1 and -1 on entries 5 and 2 give 3. If the second had row -1, its term would
    // drop out and the total would be 5.
    double total = 0.0;
    for (int j = 0; j < link->n; ++j) {
        const int row = link->dofs ? row_of(link->dofs[j]) : -1;
        if (row >= 0)
            total += link->coeffs[j] * x[row];
    }
    return total;
}

Complex link_total(const fem3d_EdgeLink* link, const Complex* z)
{
    Complex total = 0.0;
    for (int j = 0; j < link->n; ++j) {
        const int row = link->dofs ? row_of(link->dofs[j]) : -1;
        if (row >= 0)
            total += link->coeffs[j] * z[row];
    }
    return total;
}

// A facet's links carry signed codes: the sign orients the linked entry.
template <class Value> Value facet_link_total(const fem3d_EdgeLink* link, const Value* x)
{
    // The coefficients are not used here, only the sign of each code: codes 7 and -9 on entries
    // 2.0 and 0.5 give 1.5. A code of 0 counts as positive.
    Value total = 0.0;
    for (int j = 0; j < link->n; ++j) {
        const int row = link->dofs ? row_of(link->dofs[j]) : -1;
        if (row >= 0)
            total += (link->ids[j] < 0 ? -1.0 : 1.0) * x[row];
    }
    return total;
}

bool has_links(const fem3d_Edge* e)
{
    return e->links != nullptr && e->n_links > 0;
}

void write_edge_sources(std::ostream& out, const fem3d_EdgeList* edges)
{
    // The heading and the closing line end are written even when no entry follows, so the block is
    // present in every dump.
    out << kSourceBlock << '\n';
    BlockWriter block(out, kRealBreak);
    // A mesh whose edge list is not built yet has no edge sources.
    for (const fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr; e = e->next)
        if (edges->source && edges->source[e->id] != 0.0)
            block.entry() << e->id << ' ' << edges->source[e->id];
    out << '\n';
}

void write_complex_edge_sources(std::ostream& out, const fem3d_EdgeList* edges)
{
    out << kSourceBlock << '\n';
    BlockWriter block(out, kComplexBreak);
    // The edge list must exist here. An entry is written when either part is nonzero, and always
    // carries both parts.
    for (const fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        const double re = edges->source ? edges->source[e->id] : 0.0;
        const double im = edges->source2 ? edges->source2[e->id] : 0.0;
        if (re != 0.0 || im != 0.0)
            block.entry() << e->id << ' ' << re << ' ' << im;
    }
    out << '\n';
}

// One complex edge: its own entry, or its link sum, plus the sources when
// asked. Returns the lead of its dump entry ("" for an edge left as it is).
const char* map_complex_edge(fem3d_EdgeList* edges, fem3d_Edge* e, const Complex* z,
                             bool add_sources, bool with_links = false)
{
    // The source arrays are optional and read as zero when absent.
    const double source = edges->source ? edges->source[e->id] : 0.0;
    const double source_imag = edges->source2 ? edges->source2[e->id] : 0.0;
    Complex value;
    const char* lead = "";
    if (e->dof_no >= 0) {
        value = z[e->dof_no];
        // The link sum is added to the edge's own entry only on request: an entry of 2+1i with
        // links summing to 1 gives 3+1i. Without the flag the links of such an edge are ignored.
        if (with_links && e->links != nullptr)
            value += link_total(e->links, z);
        if (add_sources && (source != 0.0 || source_imag != 0.0))
            value += source;
        const double aux = edges->value1 ? edges->value1[e->id] : 0.0;
        if (add_sources && aux != 0.0)
            value += aux;
        lead = " ";
    } else if (e->links != nullptr) {
        // This field holds the total of a real mapping. The complex sum goes into the solution
        // arrays instead, so an earlier total must not linger here.
        e->links->value = 0.0;
        value = link_total(e->links, z);
        if (add_sources && source != 0.0)
            value += source;
        lead = "  ";
    } else {
        // Nothing is stored, so a value already in the solution arrays survives. The empty lead
        // tells the dump so.
        return "";
    }
    // The real array must be allocated; the imaginary one may be missing, and that part is then
    // dropped.
    edges->solution[e->id] = value.real();
    if (edges->solution2)
        edges->solution2[e->id] = value.imag();
    return lead;
}

void clear_link_totals(fem3d_EdgeList* edges, fem3d_FacetList* facets)
{
    // Zeroes the totals a real mapping left in the link records, so that they cannot be taken for
    // part of a complex solution.
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        if (e->links)
            e->links->value = 0.0;
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = f->next)
        if (f->links)
            f->links->value = 0.0;
}

// Sets the number format for one scope and puts the caller's flags and precision back at its end,
// also when an exception passes through. With it 1.5 prints as 1.500000e+00.
struct ScientificStream {
    explicit ScientificStream(std::ostream& out)
        : out_(out), flags_(out.flags()), precision_(out.precision())
    {
        out_.setf(std::ios::scientific, std::ios::floatfield);
        out_.precision(6);
    }
    ~ScientificStream()
    {
        out_.flags(flags_);
        out_.precision(precision_);
    }
    ScientificStream(const ScientificStream&) = delete;
    ScientificStream& operator=(const ScientificStream&) = delete;

private:
    std::ostream& out_;
    std::ios::fmtflags flags_;
    std::streamsize precision_;
};

struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so no check is needed before
    // fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

void fem3d_MapSolution::map_nodal_solution(const double* x)
{
    fem3d_PointList* points = mesh->points;
    report_floating(sys, points, x);
    // With one value per point the array is indexed by the id alone and the value is stored
    // unscaled. Points without a row keep what the array held.
    if (!several_components(sys->problem_type)) {
        for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
            if (p->dof_no[0] >= 0)
                points->solution[p->id] = x[p->dof_no[0]];
        return;
    }
    // The arrays' stride is the class-wide unknown count, as the solves size
    // them (an earlier run's points may have held more than these).
    const int n = points->head ? points->head->n_dof : 0;
    // With 3 unknowns per point and a class-wide maximum of 4, component 1 of point 2 goes to 4 *
    // 2 + 1 = 9, not 7.
    const int stride = std::max(n, fem3d_Point::get_max_num_dof());
    // Multi-component values are multiplied by the mesh's scaling factor on their way into the
    // array, unlike the single values above.
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        for (int k = 0; k < n; ++k)
            if (p->dof_no[k] >= 0)
                points->solution[stride * p->id + k] = x[p->dof_no[k]] * mesh->scaling_factor;
}

void fem3d_MapSolution::map_nodal_solution_dump(std::ostream& out, const double* x)
{
    const ScientificStream format(out);
    fem3d_PointList* points = mesh->points;
    report_floating(sys, points, x);
    // Only the first unknown of each point is mapped, so this form suits problems with one value
    // per point.
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (p->dof_no[0] >= 0)
            points->solution[p->id] = x[p->dof_no[0]];
    out << kNodalBlock << '\n';
    BlockWriter block(out, kRealBreak);
    // The block is written from the array rather than from x, so a nonzero value at a point
    // without a row is listed too. Zeros are left out, and read_nodal_solution clears its array
    // first to make up for that.
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (points->solution[p->id] != 0.0)
            block.entry() << p->id << ' ' << points->solution[p->id];
    out << '\n';
    write_edge_sources(out, mesh->edges);
}

void fem3d_MapSolution::map_nodal_solution_complex(const std::complex<double>* z)
{
    fem3d_PointList* points = mesh->points;
    report_floating(sys, points, z);
    // Both arrays must be allocated beforehand. A point without a row keeps both of its stored
    // parts.
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (p->dof_no[0] >= 0) {
            points->solution[p->id] = z[p->dof_no[0]].real();
            points->solution2[p->id] = z[p->dof_no[0]].imag();
        }
}

void fem3d_MapSolution::map_nodal_solution_complex_vector(const std::complex<double>* z)
{
    fem3d_PointList* points = mesh->points;
    report_floating(sys, points, z);
    // The layout is n_dof values per point: with three unknowns, component 1 of point 2 sits at 3
    // * 2 + 1 = 7. An empty list gives 0 and the loops do nothing.
    const int n = points->head ? points->head->n_dof : 0;
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        for (int k = 0; k < n; ++k)
            if (p->dof_no[k] >= 0) {
                points->solution[n * p->id + k] = z[p->dof_no[k]].real();
                points->solution2[n * p->id + k] = z[p->dof_no[k]].imag();
            }
}

void fem3d_MapSolution::write_scalar_potential_complex(std::ostream& out,
                                                       const std::complex<double>* z)
{
    // A name longer than the member buffer is cut and still terminated. The file name and the
    // PrbFile line below both use this copy, so they agree.
    std::snprintf(case_name, sizeof case_name, "%s", sys->case_name());
    std::printf(" type = %s\n", kPotentialKind);
    // A case called motor gives motor_scalar_potential_.sol, and for problem type 1
    // motor_scalar_potential__dc.sol.
    const std::string name =
        std::string(case_name) + kPotentialKind + (sys->problem_type == 1 ? "_dc" : "") + ".sol";
    // The owner closes the file on every way out, including an exception thrown while the blocks
    // are written.
    std::unique_ptr<FILE, FileCloser> owned(std::fopen(name.c_str(), "w"));
    if (!owned) {
        std::printf("Unable to open the output file %s !\n", name.c_str());
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kOutputFileCode,
                           "Unable to open the output file %s !", name.c_str());
    }
    // The member only borrows the stream; it must not be closed through it.
    file = owned.get();
    std::fprintf(file, "NodeSolution\nPrbFile %s\nQuantities 1 ScalarPotential\nTimeSteps 1\n",
                 case_name);
    fem3d_PointList* points = mesh->points;
    each_floating_conductor(sys, points, [z](int id, int row) {
        if (row >= 0)
            std::printf(kFloatingComplexLine, id, z[row].real(), z[row].imag());
    });
    const ScientificStream format(out);
    out << kNodalBlock << '\n';
    BlockWriter block(out, kComplexBreak);
    // One pass feeds two outputs. The block on the stream lists only points with a row, zeros
    // included, while the file gets a line for every point.
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next) {
        if (p->dof_no[0] >= 0) {
            const Complex v = z[p->dof_no[0]];
            points->solution[p->id] = v.real();
            points->solution2[p->id] = v.imag();
            block.entry() << p->id << ' ' << v.real() << ' ' << v.imag();
        }
        // Written after the mapping above, so an unknown shows its new real part and a point
        // without a row its stored value.
        std::fprintf(file, "   %6d %15.6e\n", p->id, points->solution[p->id]);
    }
    out << '\n';
    write_complex_edge_sources(out, mesh->edges);
    // Closing flushes the text to disk; the borrowed pointer is then cleared because it no longer
    // refers to an open stream.
    owned.reset();
    file = nullptr;
}

void fem3d_MapSolution::map_edge_solution_oriented(const double* x)
{
    fem3d_EdgeList* edges = mesh->edges;
    // An edge without a row is set to 0, so no value of an earlier solution survives. With a sign
    // of -1 an entry of 0.5 is stored as -0.5.
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        edges->solution[e->id] = e->dof_no >= 0 ? row_sign(e) * x[e->dof_no] : 0.0;
    // For a linked edge the total replaces the edge's own entry, so this loop has to follow the
    // first one, which would overwrite it.
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        if (has_links(e)) {
            e->links->value = link_total(e->links, x);
            edges->solution[e->id] = e->links->value;
        }
    // A facet has no slot in a solution array here; its total stays in the link record. A mesh
    // without a facet list is accepted.
    for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f != nullptr; f = f->next)
        if (f->links)
            f->links->value = facet_link_total(f->links, x);
}

void fem3d_MapSolution::map_edge_solution_dump(std::ostream& out, const double* x)
{
    const ScientificStream format(out);
    fem3d_EdgeList* edges = mesh->edges;
    out << kEdgeBlock << '\n';
    BlockWriter block(out, kRealBreak);
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        // A reference into the array, so the value written to the stream is also the one left in
        // the mesh.
        double& value = edges->solution[e->id];
        if (e->dof_no >= 0)
            value = row_sign(e) * x[e->dof_no];
        // The link total is added to the value here, whereas map_edge_solution_oriented replaces
        // the value with it. An own entry of 0.25 and a total of 0.5 give 0.75.
        if (has_links(e)) {
            e->links->value = link_total(e->links, x);
            value += e->links->value;
        }
        if (value != 0.0)
            block.entry() << e->id << ' ' << value;
    }
    out << '\n' << kLinkEdgeBlock << '\n';
    BlockWriter linked(out, kRealBreak);
    // Uses the totals stored by the loop above and so must come after it.
    for (const fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        if (e->links && e->links->value != 0.0)
            linked.entry() << e->id << ' ' << e->links->value;
    out << '\n' << kLinkFacetBlock << '\n';
    BlockWriter facets(out, kRealBreak);
    for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f != nullptr; f = f->next)
        if (f->links) {
            // The total is stored even when it is zero and therefore not listed.
            f->links->value = facet_link_total(f->links, x);
            if (f->links->value != 0.0)
                facets.entry() << f->id << ' ' << f->links->value;
        }
    out << '\n';
    write_edge_sources(out, edges);
}

void fem3d_MapSolution::map_edge_solution_complex(const std::complex<double>* z, bool add_sources)
{
    fem3d_EdgeList* edges = mesh->edges;
    // The returned lead matters only to the dump and is ignored here.
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        map_complex_edge(edges, e, z, add_sources);
    clear_link_totals(edges, mesh->facets);
}

void fem3d_MapSolution::map_edge_solution_complex_dump(std::ostream& out,
                                                       const std::complex<double>* z,
                                                       bool add_sources, bool with_links)
{
    const ScientificStream format(out);
    fem3d_EdgeList* edges = mesh->edges;
    out << kEdgeBlock << '\n';
    BlockWriter block(out, kComplexBreak);
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        // The mapping has to run first, because the two parts are read back from the arrays it
        // fills.
        const char* lead = map_complex_edge(edges, e, z, add_sources, with_links);
        const double re = edges->solution[e->id];
        const double im = edges->solution2 ? edges->solution2[e->id] : 0.0;
        // An edge that was left alone is still listed when its stored value is nonzero. One with
        // neither a value nor a mapping is omitted, while a mapped edge appears even at zero.
        if (*lead == '\0' && (re != 0.0 || im != 0.0))
            lead = "  ";
        if (*lead != '\0')
            block.entry(lead) << e->id << ' ' << re << ' ' << im;
    }
    out << '\n' << kLinkEdgeBlock << "\n\n";
    BlockWriter linked(out, kComplexBreak);
    for (const fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        if (e->links) {
            // The sums are formed again from z, because the link record keeps no complex total.
            // Every edge with a link record is listed, also when its sum is zero.
            const Complex sum = link_total(e->links, z);
            linked.entry() << e->id << ' ' << sum.real() << ' ' << sum.imag();
        }
    out << '\n' << kLinkFacetBlock << "\n\n";
    BlockWriter facets(out, kComplexBreak);
    for (const fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f != nullptr;
         f = f->next)
        if (f->links) {
            const Complex sum = facet_link_total(f->links, z);
            facets.entry() << f->id << ' ' << sum.real() << ' ' << sum.imag();
        }
    out << '\n';
    write_complex_edge_sources(out, edges);
    clear_link_totals(edges, mesh->facets);
}

void fem3d_MapSolution::map_edge_auxiliary_solution(const double* x)
{
    fem3d_EdgeList* edges = mesh->edges;
    // An array that is already in place is reused, and no solution record is needed then.
    if (edges->value1 == nullptr) {
        fem3d_Solution* owner = sys && sys->solution_list ? sys->solution_list->head : nullptr;
        if (owner == nullptr)
            throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                               "auxiliary edge solution: the system has no solution record");
        // The system's first solution record owns the array and the edge list only borrows it, so
        // the record must outlive that use. Deleting a null pointer is harmless.
        delete[] owner->edge_aux;
        owner->edge_aux = new double[edges->count]();
        edges->value1 = owner->edge_aux;
    }
    // Every edge is written, with 0 where it has no row, so nothing remains from an earlier call.
    // The ids must lie below the count used for the allocation.
    for (const fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
        edges->value1[e->id] = e->dof_no >= 0 ? x[e->dof_no] : 0.0;
}

void fem3d_MapSolution::map_circuit_solution_complex(const std::complex<double>* z)
{
    // Both the system and its progress receiver are optional.
    if (sys && sys->progress)
        sys->progress->setMessage(kRegistering);
    fem_CircuitList* circuits = mesh->circuit_list;
    // A circuit without a row keeps its stored values here, while the dump versions below set them
    // to zero. Without a circuit list nothing happens.
    for (const fem_CircuitNode* c = circuits ? circuits->head : nullptr; c != nullptr; c = c->next)
        if (c->row >= 0) {
            circuits->values[c->index] = z[c->row].real();
            circuits->values_imag[c->index] = z[c->row].imag();
        }
}

void fem3d_MapSolution::map_circuit_solution_dump(std::ostream& out, const double* x)
{
    const ScientificStream format(out);
    fem_CircuitList* circuits = mesh->circuit_list;
    out << kCircuitBlock << '\n';
    for (const fem_CircuitNode* c = circuits ? circuits->head : nullptr; c != nullptr;
         c = c->next) {
        // Every circuit is stored and listed, with 0 where it has no row. The entries share one
        // line, without the breaks of the other blocks.
        const double value = c->row >= 0 ? x[c->row] : 0.0;
        circuits->values[c->index] = value;
        out << ' ' << c->index << ' ' << value;
    }
    out << '\n';
}

void fem3d_MapSolution::map_circuit_solution_complex_dump(std::ostream& out,
                                                          const std::complex<double>* z)
{
    const ScientificStream format(out);
    fem_CircuitList* circuits = mesh->circuit_list;
    out << kCircuitBlock << '\n';
    for (const fem_CircuitNode* c = circuits ? circuits->head : nullptr; c != nullptr;
         c = c->next) {
        // A default-constructed complex number is zero, so a circuit without a row gets 0 in both
        // parts.
        const Complex value = c->row >= 0 ? z[c->row] : Complex();
        circuits->values[c->index] = value.real();
        circuits->values_imag[c->index] = value.imag();
        out << ' ' << c->index << ' ' << value.real() << ' ' << value.imag();
    }
    out << '\n';
}
