// The coupling operator of the finite-element/boundary-element formulations:
// the single layer P, the local part D and the local-plus-double-layer part
// Q on one boundary-element mesh, and R = Q P^-1 D, symmetrised and scaled,
// in the operator's dense rows; for the hybrid method the surface operators
// H1 and H2 between the finite-element edge unknowns and the boundary
// points. The potential kind ('t') tests and tries facet densities and
// point potentials; the magnetic kind ('a') represents the exterior by
// surface currents, the rotated edge functions of the edge tree (or the
// surface curls of point functions with the nodal-potential flag), and
// couples the boundary edges.
#include "bem_Matrix.h"

#include "Fem3d_Sys.h"
#include "bem_Mesh.h"
#include "bem_QuadratureRule.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_numerics.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "../detail/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vd = voluna::detail;

namespace {

// SI values: vacuum permittivity here, then the reciprocal of the vacuum permeability, which
// coupling_kind hands out as scale factors.
constexpr double kEpsilon0 = 8.8541878176e-12;
constexpr double kInverseMu0 = 795774.7154594876;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMu0 = 1.2566370614359e-6;
// Values of a source's type() that mark a uniform applied field, given as H (7) or as B (8).
constexpr int kMagneticFieldIntensity = 7;
constexpr int kFluxDensity = 8;

// A weight of exactly 1 makes the assembly loops skip their multiplication, so values left in
// eps_ratio by other work cannot enter P, D or Q.
void set_facet_weights(bem_Mesh* m)
{
    for (fem3d_Facet* f : m->facet_chain())
        f->eps_ratio = 1.0;
}

void print_time(Fem_Sys* sys, const char* line)
{
    std::fputs(line, stdout);
    if (sys != nullptr)
        sys->end_time();
}

} // namespace

// The operator keeps ownership and hands out a plain pointer. Each map has its own allocation, so
// earlier pointers stay valid when the list grows, and parts may borrow them as long as this
// operator lives.
bem_ElementDofMap* bem_Matrix::new_map(bem_Mesh* m, bem_Layout layout)
{
    owned_maps_.push_back(std::make_unique<bem_ElementDofMap>());
    bem_ElementDofMap* map = owned_maps_.back().get();
    map->build(m, layout);
    return map;
}

// The first matching case wins, so method 3 gives 't' with factor 1 whatever the problem type.
// Otherwise type 0 with formulation 0 gives 't' with the permittivity, type 2 with formulation 0
// gives 't' with 1, and type 2 with formulation 1 falls through to 'a'.
void bem_Matrix::coupling_kind(const Fem3d_Sys* sys, char* out_kind, double* factor)
{
    const int type = sys->problem_type, form = sys->formulation;
    const int method = sys->bem_method;
    if (((type == 13 || type == 3) && form == 1) || (type == 2 && form == 0) || method == 3) {
        *out_kind = 't';
        *factor = 1.0;
    } else if (type == 0 && form == 0) {
        *out_kind = 't';
        *factor = kEpsilon0;
    } else {
        *out_kind = 'a';
        *factor = kInverseMu0;
    }
}

// The number of images follows from these counts as the multiplier times the larger magnitude of a
// and b: 8 for 'r' and 's', 2 for 'p' outside the Q part, 1 for the rest.
void bem_Matrix::image_counts(char image_kind, bool q_part)
{
    if (image_kind == 'r') {
        image_count_a = 4, image_count_b = 0, image_multiplier = 2;
    } else if (image_kind == 's') {
        image_count_a = 0, image_count_b = 4, image_multiplier = 2;
    } else if (image_kind == 'p' && !q_part) {
        image_count_a = 1, image_count_b = -2, image_multiplier = 1;
    } else {
        image_count_a = 1, image_count_b = 1, image_multiplier = 1;
    }
}

// Assembles the single layer with the same functions on both sides, which makes P square and fit
// for inversion. The potential kind creates its own map; the magnetic kind expects test_map and
// trial_map to have been set by build_coupling_matrix.
void bem_Matrix::build_matrix_P(bem_Mesh* m, char image_kind, char k)
{
    length_scale = m->length_scale;
    kind = k;
    if (k == 't') {
        // Layouts count unknowns per point, per edge and per facet, in that order; {0, 0, 1} is
        // one constant density on each facet.
        bem_ElementDofMap* map = new_map(m, bem_Layout{0, 0, 1});
        test_map = trial_map = map;
        test_layout = trial_layout = bem_Layout{0, 0, 1};
    } else {
        if (test_map == nullptr || trial_map == nullptr)
            throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                               "the magnetic single layer needs the shared dof map");
        if (nodal_potential != 0) {
            test_layout = trial_layout = bem_Layout{1, 0, 0};
        } else {
            test_layout = trial_layout = bem_Layout{0, 1, 0};
            test_transformed = trial_transformed = 1;
            transformation = test_map->transformation;
        }
    }
    initiation(test_map, m, 7);
    single_layer = 1;
    image_counts(image_kind, false);
    set_image_weights(k, image_kind);
    // Has to follow set_image_weights, which sets images, and precede assemble_full, whose pair
    // loop throws when a symmetric problem has no image facets.
    m->build_image_facets(images, image_count_b);
    assemble_full();
}

// Builds the local operator that takes P's unknowns to point or edge unknowns, so its rows must
// match P's. For 't' each row belongs to a facet: with a scaled area of 0.6 and a rule exact for
// linear functions, each of the facet's three points gets 0.2.
void bem_Matrix::build_matrix_D(bem_Mesh* m, char k)
{
    length_scale = m->length_scale;
    kind = k;
    if (k == 't') {
        test_layout = bem_Layout{0, 0, 1};
        trial_layout = bem_Layout{1, 0, 0};
        test_map = new_map(m, test_layout);
        trial_map = new_map(m, trial_layout);
        initiation(test_map, m, 4);
        assemble_local();
        return;
    }
    if (test_map == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the magnetic local part needs the shared dof map");
    test_layout = nodal_potential != 0 ? bem_Layout{1, 0, 0} : bem_Layout{0, 1, 0};
    // The test side repeats P's choice of functions: rotated edge functions, or untransformed
    // nodal ones with the nodal potential.
    test_transformed = nodal_potential != 0 ? 0 : 1;
    trial_transformed = 0;
    trial_layout = bem_Layout{0, 1, 0};
    // The trial side gets a map of its own, since the shared one numbers the current unknowns and
    // not the boundary edges.
    trial_map = new_map(m, trial_layout); // edge dof numbers
    initiation(test_map, m, 4);
    if (test_transformed != 0)
        transformation = test_map->transformation;
    assemble_local();
}

// Builds 2 pi times the local part plus the double layer, with the point or edge unknowns as rows
// and P's unknowns as columns. The kernels here leave out the usual 1/(4 pi), so the local term's
// one half becomes 2 pi; P leaves out the same factor and it cancels in Q P^-1.
void bem_Matrix::build_matrix_Q(bem_Mesh* m, char image_kind, char k)
{
    length_scale = m->length_scale;
    kind = k;
    if (k == 't') {
        test_layout = bem_Layout{1, 0, 0};
        trial_layout = bem_Layout{0, 0, 1};
        trial_map = new_map(m, trial_layout);
    } else {
        if (trial_map == nullptr)
            throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                               "the magnetic double layer needs the shared dof map");
        test_layout = bem_Layout{0, 1, 0};
        trial_layout = nodal_potential != 0 ? bem_Layout{1, 0, 0} : bem_Layout{0, 1, 0};
        test_transformed = 0;
        trial_transformed = nodal_potential != 0 ? 0 : 1;
    }
    test_map = new_map(m, test_layout); // edge or point dof numbers
    if (trial_transformed != 0)
        transformation = trial_map->transformation;
    initiation(test_map, m, 7);
    assemble_local();
    // The scaling must come between the two assemblies: later it would multiply the double layer
    // as well.
    scale(kTwoPi);
    image_counts(image_kind, true);
    set_image_weights(k, image_kind);
    assemble_full(); // on the image facets built for P
}

// Builds P, D and Q in turn and, if invert is set, combines them into R in this operator's dense
// rows. The order counts: P's step creates the image facets that Q's uses, and D is multiplied by
// the inverted P. Without invert the three parts are built but no product is formed. The parts
// remain owned by this operator.
void bem_Matrix::build_coupling_matrix(Fem3d_Sys* sys, bem_Mesh* m, Fem3d_Mesh* fem_mesh,
                                       bool invert)
{
    if (sys == nullptr || m == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the coupling operator needs a system and a boundary-element mesh");
    mesh = m;
    length_scale = m->length_scale;
    const Fem3d_Sys* s3 = sys;
    const fem3d_BemBoundary* open = s3 && s3->bndcd_list ? s3->bndcd_list->bem.head : nullptr;
    for (int i = 0; i < 3; ++i)
        symmetry_flags[i] = open ? open->symmetry[i] : 0;
    // The first symmetry flag alone selects the image kind: 's' with eight images, or 'n' with the
    // facet itself.
    const char image_kind = symmetry_flags[0] != 0 ? 's' : 'n';
    double factor = 1.0;
    coupling_kind(sys, &kind, &factor);
    set_facet_weights(m);
    // The old parts are released and the pointers cleared before the new ones are allocated, so a
    // failed allocation leaves no pointer to freed memory.
    delete P;
    delete D;
    delete Q;
    P = D = Q = nullptr;
    P = new bem_Matrix;
    D = new bem_Matrix;
    Q = new bem_Matrix;
    // The parts choose layouts by nodal_potential and near pairs by far_rule, so both must be
    // copied before anything is built.
    for (bem_Matrix* part : {P, D, Q}) {
        part->length_scale = length_scale;
        part->far_rule = far_rule;
        part->kind = kind;
        part->nodal_potential = nodal_potential;
    }
    if (kind == 'a') {
        // One map shared by P's two sides, D's test and Q's trial side.
        bem_ElementDofMap* shared = nullptr;
        if (nodal_potential != 0) {
            for (fem3d_Facet* f : m->facet_chain())
                f->set_scalar_potential_base();
            // Point indices as dof numbers; the last point carries none (a
            // constant potential drives no current).
            std::vector<fem3d_Point*> points;
            if (m->point_array != nullptr)
                points.assign(m->point_array, m->point_array + std::max(m->n_points, 0));
            else
                for (fem3d_Point* p = m->points ? m->points->head : nullptr; p != nullptr;
                     p = p->bem_next)
                    points.push_back(p);
            // Four points get the numbers 0, 1, 2 and -1. With the last point kept, a constant
            // potential would give zero current, and P would be singular and could not be
            // inverted.
            for (std::size_t i = 0; i < points.size(); ++i)
                points[i]->dof_no[0] = i + 1 < points.size() ? static_cast<int>(i) : -1;
            shared = new_map(m, bem_Layout{1, 0, 0});
        } else {
            // Made by hand because new_map builds at once, while edge_ids has to be set before
            // build.
            owned_maps_.push_back(std::make_unique<bem_ElementDofMap>());
            shared = owned_maps_.back().get();
            shared->edge_ids = 1;
            shared->build(m, bem_Layout{0, 1, 0});
            kind = 'a';
        }
        // The parts borrow the map; it stays owned by this operator. Sharing it gives P, D and Q
        // the same numbering of the current unknowns, without which the products below would mix
        // rows.
        P->test_map = P->trial_map = shared;
        D->test_map = shared;
        Q->trial_map = shared;
    }
    for (int i = 0; i < 3; ++i)
        P->symmetry_flags[i] = symmetry_flags[i];
    P->build_matrix_P(m, image_kind, kind);
    print_time(sys, "Time cost in building matrix P...\n");
    // The inverse replaces P in its own dense rows, so from here on P->dense_rows holds P^-1.
    if (invert) {
        matrix_inverse(P->rows, P->dense_rows);
        print_time(sys, "Time cost in inversing matrix P...\n");
    }
    D->build_matrix_D(m, kind);
    print_time(sys, "Time cost in building matrix D...\n");
    // W = P^-1 D, facets x points.
    std::vector<double> w_block;
    std::vector<double*> w_rows;
    if (invert) {
        w_block.assign(static_cast<std::size_t>(P->rows) * static_cast<std::size_t>(D->columns),
                       0.0);
        w_rows.resize(static_cast<std::size_t>(P->rows));
        // The row pointers lead into one block, so w_block must not be resized while w_rows is in
        // use.
        for (int i = 0; i < P->rows; ++i)
            w_rows[static_cast<std::size_t>(i)] =
                w_block.data() + static_cast<std::size_t>(i) * D->columns;
        matrix_product(P->dense_rows, D->dense_rows, w_rows.data(), P->rows, D->columns,
                       P->columns);
    }
    Q->build_matrix_Q(m, image_kind, kind);
    print_time(sys, "Time cost in building matrix Q...\n");
    set_facet_weights(m);
    // R = Q P^-1 D has Q's rows and D's columns, so it takes its maps and layouts from them. These
    // two maps belong to Q and D, which must therefore not be deleted while this operator still
    // uses them.
    test_map = Q->test_map;
    trial_map = D->trial_map;
    test_layout = Q->test_layout;
    trial_layout = D->trial_layout;
    dense = 1;
    initiation(test_map, m, 4);
    // The right-hand side of each uniform applied field (the last one holds).
    const fem3d_SourceList* sources = sys->source_list;
    // The potential kind takes applied fields for any problem type it covers; the magnetic kind
    // does so for type 2 with formulation 1.
    const bool applied = kind == 't' || (s3->problem_type == 2 && s3->formulation == 1);
    for (const fem_Source* source :
         sources&& applied ? sources->sources : std::vector<fem_Source*>{}) {
        if (source == nullptr ||
            (source->type() != kMagneticFieldIntensity && source->type() != kFluxDensity))
            continue;
        // Whichever of H and B is given, the other follows from the vacuum permeability: a B of 1
        // gives an H of about 795775.
        for (int i = 0; i < 3; ++i) {
            const double v = source->value(i);
            applied_H[i] = source->type() == kMagneticFieldIntensity ? v : v / kMu0;
            applied_B[i] = source->type() == kMagneticFieldIntensity ? v * kMu0 : v;
        }
        add_uniform_field_source();
    }
    if (invert) {
        matrix_product(Q->dense_rows, w_rows.data(), dense_rows, Q->rows, D->columns, Q->columns);
        print_time(sys, "Time cost in building matrix R...\n");
        // The smaller dimension bounds the loop, so a row or column past the square part is left
        // as it is.
        const int n = rows < columns ? rows : columns;
        for (int k = 0; k < n; ++k)
            for (int j = k + 1; j < n; ++j) {
                // The two opposite entries are replaced by their mean, 2 and 4 both becoming 3;
                // the numerical product is not exactly symmetric by itself.
                const double mean = (dense_rows[k][j] + dense_rows[j][k]) / 2;
                dense_rows[k][j] = dense_rows[j][k] = mean;
            }
    }
    scale(factor);
    // The magnetic right-hand side takes the factor with the opposite sign; the one of the
    // potential kind is left as assembled.
    if (kind == 'a' && rhs != nullptr)
        for (int i = 0; i < rows; ++i)
            rhs[i] *= -factor;
    // For this method coupling_kind gave 't' and factor 1, so the dense rows now end up as -mu0
    // times R. The surface operators are then built dense and written as text files, H2 under the
    // same flag that decides whether it exists.
    if (s3->bem_method == 3) {
        scale(-kMu0);
        assemble_surface_operator(true, sys, fem_mesh);
        matrix_print("H1.txt", 0, 0, 0, 1, 1);
        if (s3->suppress_surface_h2 == 0)
            matrix_print("H2.txt", 0, 0, 0, 1, 2);
    }
}

namespace {

// Row: local edge (or vertex), column: local vertex (or edge).
constexpr double kEdgeVertex[3][3] = {
    {1.0 / 3, -1.0 / 6, -1.0 / 6}, {1.0 / 6, -1.0 / 3, 1.0 / 6}, {-1.0 / 6, -1.0 / 6, 1.0 / 3}};
// All three vertices share one row. The middle edge has the opposite sign because its slot, (P0,
// P2), runs against the circuit P0, P1, P2.
constexpr double kVertexEdge[3][3] = {
    {-1.0 / 3, 1.0 / 3, -1.0 / 3}, {-1.0 / 3, 1.0 / 3, -1.0 / 3}, {-1.0 / 3, 1.0 / 3, -1.0 / 3}};

// +1 when the facet's vertex order turns about its normal, else -1.
double facet_turn(const fem3d_Facet* f)
{
    // The cross product of the two sides from the first point is compared with the normal. Points
    // (0,0,0), (1,0,0), (0,1,0) give (0,0,1), so a normal along +z yields +1 and one along -z
    // yields -1. A facet without area also yields -1.
    const fem3d_Point* const* p = f->points;
    const double u[3] = {p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z};
    const double v[3] = {p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z};
    const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    return c[0] * f->on[0] + c[1] * f->on[1] + c[2] * f->on[2] > 0.0 ? 1.0 : -1.0;
}

// rows x columns zeroed, one block.
double** zeroed_rows(int rows, int columns)
{
    // rows must be at least 1, because r[0] is written unconditionally; callers clamp their sizes
    // to that. The other row pointers lead into the block held by r[0].
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    auto** r = new double*[static_cast<std::size_t>(rows)];
    r[0] = new double[n > 0 ? n : 1]();
    for (int i = 1; i < rows; ++i)
        r[i] = r[0] + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
    return r;
}

// Counterpart of zeroed_rows: frees the block through r[0], then the row table. Null is accepted
// and the pointer is cleared, so a repeated call does nothing.
void release_rows(double**& r)
{
    if (r != nullptr) {
        delete[] r[0];
        delete[] r;
    }
    r = nullptr;
}

// limit is exclusive: with a limit of 5 the message names the range 0 to 4.
[[noreturn]] void bad_surface(const char* what, int value, int limit)
{
    throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                       "the hybrid surface operator: %s %d outside 0 to %d", what, value,
                       limit - 1);
}

} // namespace

// Adds up, facet by facet, the fixed edge-to-vertex table, signed by the facet's turn. The dense
// form fills H1 and, unless suppressed, H2, with rows by edge dof_no. The compressed form stores
// H1 alone, in row_starts, entry_columns and values, with rows by the edge's bem_id. The last
// parameter is not used, and a null sys counts as H2 wanted.
void bem_Matrix::assemble_surface_operator(bool dense_form, Fem3d_Sys* sys, Fem3d_Mesh*)
{
    bem_Mesh* const m = test_mesh ? test_mesh : mesh;
    if (m == nullptr || m->edges == nullptr || m->points == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the hybrid surface operator needs the boundary-element mesh with its edges");
    const std::vector<fem3d_Facet*> facets = m->facet_chain();
    surface_operator_built = 1;
    surface_operator_dense = dense_form ? 1 : 0;
    release_rows(H1);
    release_rows(H2);
    if (dense_form) {
        int largest = -1;
        // Edges without an unknown carry a negative number and do not raise the maximum; numbers
        // -1, 0 and 4 give five rows. The clamp to one row keeps zeroed_rows valid when no edge
        // has an unknown.
        for (const fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next)
            largest = std::max(largest, e->dof_no);
        surface_rows = std::max(largest + 1, 1);
        // The column count is that of the operator itself, so it must have been initiated before.
        surface_columns = columns;
        const bool with_h2 = sys == nullptr || sys->suppress_surface_h2 == 0;
        H1 = zeroed_rows(surface_rows, std::max(surface_columns, 1));
        if (with_h2)
            H2 = zeroed_rows(std::max(surface_columns, 1), surface_rows);
        for (const fem3d_Facet* f : facets) {
            const double w = facet_turn(f);
            for (int i = 0; i < 3; ++i) {
                const int a = f->edges[i] ? f->edges[i]->dof_no : -1;
                for (int k = 0; k < 3; ++k) {
                    const int t = f->points[k]->dof_no[0];
                    if (a < 0 || t < 0)
                        continue;
                    // The column is checked because point numbers and the operator's column count
                    // come from different places; the row count was taken from the mesh's edge
                    // numbers just above.
                    if (t >= surface_columns)
                        bad_surface("a point unknown", t, surface_columns);
                    // Each row of the table sums to zero, so a potential equal at all three points
                    // of a facet contributes nothing to the edge.
                    H1[a][t] -= w * kEdgeVertex[i][k];
                    if (H2 != nullptr)
                        H2[t][a] -= w * kVertexEdge[k][i];
                }
            }
        }
        return;
    }
    // Compressed: H1 in the compressed rows, row e for the edge numbered e,
    // its columns the edge row's point columns less the first point's row.
    const int first = m->points->head != nullptr ? m->points->head->dof_no[0] : 0;
    const int n_edges = m->n_edges;
    std::vector<std::vector<int>> cols(static_cast<std::size_t>(std::max(n_edges, 0)));
    // Edges without an unknown or without a matrix row keep an empty column list, so each edge
    // number still has a row.
    for (const fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next) {
        if (e->dof_no < 0 || e->dof == nullptr)
            continue;
        if (e->bem_id < 0 || e->bem_id >= n_edges)
            bad_surface("an edge number", e->bem_id, n_edges);
        for (int c = e->dof->ncol_fem; c < e->dof->ncol; ++c)
            cols[static_cast<std::size_t>(e->bem_id)].push_back(e->dof->col[c] - first);
    }
    delete[] row_starts;
    delete[] entry_columns;
    delete[] values;
    // Row e occupies the entries from row_starts[e] up to, but not including, row_starts[e + 1].
    // Lists of 2, 0 and 3 columns give starts 0, 2, 2 and 5.
    row_starts = new int[static_cast<std::size_t>(std::max(n_edges, 0)) + 1];
    row_starts[0] = 0;
    for (int e = 0; e < n_edges; ++e)
        row_starts[e + 1] =
            row_starts[e] + static_cast<int>(cols[static_cast<std::size_t>(e)].size());
    entry_count = row_starts[std::max(n_edges, 0)];
    // The extra element keeps both arrays allocated when there are no entries at all.
    entry_columns = new int[static_cast<std::size_t>(entry_count) + 1];
    values = new double[static_cast<std::size_t>(entry_count) + 1]();
    for (int e = 0; e < n_edges; ++e)
        std::copy(cols[static_cast<std::size_t>(e)].begin(),
                  cols[static_cast<std::size_t>(e)].end(), entry_columns + row_starts[e]);
    surface_rows = n_edges;
    surface_columns = columns;
    for (const fem3d_Facet* f : facets) {
        const double w = facet_turn(f);
        for (int i = 0; i < 3; ++i) {
            const fem3d_Edge* e = f->edges[i];
            if (e == nullptr || e->dof_no < 0 || e->dof == nullptr)
                continue;
            for (int k = 0; k < 3; ++k) {
                const int global = f->points[k]->dof_no[0];
                if (global < 0)
                    continue;
                const int t = global - first;
                // Columns keep the order of the edge's matrix row and are not sorted here, hence
                // the search along the whole row.
                for (int at = row_starts[e->bem_id]; at < row_starts[e->bem_id + 1]; ++at)
                    if (entry_columns[at] == t)
                        values[at] -= w * kEdgeVertex[i][k];
            }
        }
    }
}

// Builds a stand-alone operator between two meshes. Dense operators get the single or double
// layer; others get just the local part. For a double layer on one mesh the stored result is the
// kernel plus 2 pi times the local part.
void bem_Matrix::build_operator(bem_Mesh* test, bem_Mesh* trial, bool single, bool normal_of_test,
                                bem_Layout test_l, bem_Layout trial_l, int normalise)
{
    length_scale = test->length_scale;
    // The same mesh may carry facet test and vertex trial functions.
    if (normalise == 1) {
        // The points are numbered before the maps are built from the meshes.
        test->number_points(test_l);
        trial->number_points(trial_l);
    }
    bem_ElementDofMap test_m, trial_m;
    test_m.build(test, test_l);
    trial_m.build(trial, trial_l);
    test_map = &test_m;
    trial_map = &trial_m;
    test_layout = test_l;
    trial_layout = trial_l;
    initiation_pair(test, trial, 7);
    test_normal = normal_of_test ? 1 : 0;
    if (dense != 0) {
        single_layer = single ? 1 : 0;
        assemble_full();
        if (!single) {
            // Dividing first and multiplying back afterwards leaves the double layer unchanged,
            // while the local part added in between ends up 2 pi times larger.
            scale(1.0 / kTwoPi);
            // The meshes count as the same when their facet lists start at the same facet, even if
            // they are two mesh objects; the local part makes sense just there.
            const bool same =
                test->facets && trial->facets && test->facets->head == trial->facets->head;
            if (same) {
                assemble_local();
            }
            scale(kTwoPi);
        }
        if (normalise == 1)
            scale(0.07957747154594767);
    } else {
        assemble_local();
    }
    // Both maps are local objects that end with this call, so the pointers must not outlive it.
    test_map = nullptr;
    trial_map = nullptr;
}

// Sets up the same operator as build_operator without numbering points or normalising. A dense
// operator is initiated but no pair is integrated here; a local one is assembled at once. Both
// maps are gone on return, so later work on the operator cannot use them.
void bem_Matrix::prepare_operator(bem_Mesh* test, bem_Mesh* trial, bool single, bool normal_of_test,
                                  bem_Layout test_l, bem_Layout trial_l)
{
    length_scale = test->length_scale;
    bem_ElementDofMap test_m, trial_m;
    test_m.build(test, test_l);
    trial_m.build(trial, trial_l);
    test_map = &test_m;
    trial_map = &trial_m;
    test_layout = test_l;
    trial_layout = trial_l;
    test_normal = normal_of_test ? 1 : 0;
    if (dense != 0) {
        // Set ahead of initiation_pair so that the flag is already in place during that call.
        deferred = 1;
        initiation_pair(test, trial, 7);
        single_layer = single ? 1 : 0;
    } else {
        initiation_pair(test, trial, 7);
        assemble_local();
    }
    test_map = nullptr;
    trial_map = nullptr;
}

// Fills the right-hand side with the applied B: its normal part tested with the potential
// functions, or n x B tested with the edge functions. Earlier contents are cleared first, so
// calling it for a second field replaces the first. rhs and rule must exist, which is why it
// follows initiation.
void bem_Matrix::add_uniform_field_source()
{
    if (rhs == nullptr || rule == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the applied field's right-hand side needs an initiated operator");
    std::fill(rhs, rhs + rows, 0.0);
    const int n = test_layout.per_facet();
    // Cleared before the new allocation, so a failure there does not leave a pointer to freed
    // memory.
    delete[] local_vector;
    local_vector = nullptr;
    // At least three values, because the magnetic branch writes three whatever the layout says.
    local_vector = new double[static_cast<std::size_t>(n > 3 ? n : 3)];
    bem_Mesh* const m = test_mesh ? test_mesh : mesh;
    const std::vector<fem3d_Facet*> facets = m ? m->facet_chain() : std::vector<fem3d_Facet*>{};
    for (int i = 0; i < static_cast<int>(facets.size()); ++i) {
        fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
        std::fill(local_vector, local_vector + (n > 3 ? n : 3), 0.0);
        if (kind == 'a') {
            // n x B against the facet integrals of its three edge functions.
            const double* o = f->on;
            const double* B = applied_B;
            const double b[3] = {o[1] * B[2] - o[2] * B[1], o[2] * B[0] - o[0] * B[2],
                                 o[0] * B[1] - o[1] * B[0]};
            // The plain vectors are used, not the rotated ones. They already contain area and
            // scale, so neither appears in the sum.
            double vectors[9], rotated[9];
            facet_edge_basis(vectors, rotated, f);
            for (int k = 0; k < 3; ++k)
                local_vector[k] +=
                    vectors[3 * k] * b[0] + vectors[3 * k + 1] * b[1] + vectors[3 * k + 2] * b[2];
            element_rhs_store(i, n);
            continue;
        }
        const double normal_b =
            f->on[0] * applied_B[0] + f->on[1] * applied_B[1] + f->on[2] * applied_B[2];
        const double area = f->area() * length_scale * length_scale;
        for (int k = 0; k < rule->count; ++k) {
            const double xi = rule->xi[k], eta = rule->eta[k], w = rule->weights[k];
            const double phi[3] = {1.0 - xi - eta, xi, eta};
            // With a normal B of 2, a scaled area of 0.6 and a rule exact for linear functions,
            // three point functions get 0.4 each and a single constant one gets 1.2.
            for (int j = 0; j < 3 && j < n; ++j)
                local_vector[j] += normal_b * (n == 3 ? phi[j] : 1.0) * w * area;
        }
        element_rhs_store(i, n);
    }
}
