// The entries of a boundary-element operator, facet pair by facet pair: the
// single-layer (1/r) and double-layer (normal derivative) kernels with a
// one-point rule for far pairs and the operator's rule for near ones, the
// analytic self term of the single layer, the local (mass and rotation)
// terms, and the image weights of symmetric problems. Lengths are mesh
// units times the length scale s; a facet's weight is its eps_ratio.
#include "bem_Matrix.h"

#include "bem/detail/facet_integrals.h"
#include "bem_Mesh.h"
#include "bem_QuadratureRule.h"
#include "fem3d_Edge.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "yException3D.h"

#include "../detail/error_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vd = voluna::detail;

namespace {

// Slots of a facet's boundary-element arrays.
constexpr int kBasisSlot = 0; // the edge vectors, then the rotated ones (18)
// The count is the number of block entries, so integrate_self can tell a row kept for a one-entry
// block from one kept for nine entries.
constexpr int kSelfSlot = 1;  // count, then the cached self row

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The output must not overlap a or b: out[0] is written while a[0] and b[0] are still to be read
// for the other two components.
void cross3(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The result is in mesh units; callers multiply it by the length scale.
double distance3(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// A positive size stored in the mesh wins. Without a mesh, without a size array, with a bem_id out
// of range or with a stored size of zero, the longest side is measured instead. The result is in
// mesh units and far_limit scales it.
double facet_size(const bem_Mesh* m, const fem3d_Facet* f)
{
    if (m != nullptr && m->facet_sizes != nullptr && f->bem_id >= 0 && f->bem_id < m->n_facets &&
        m->facet_sizes[f->bem_id] > 0.0)
        return m->facet_sizes[f->bem_id];
    double longest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const fem3d_Point* a = f->points[k];
        // The remainder closes the triangle: sides 0-1, 1-2 and 2-0.
        const fem3d_Point* b = f->points[(k + 1) % 3];
        const double d[3] = {a->x - b->x, a->y - b->y, a->z - b->z};
        longest = std::max(longest, std::sqrt(dot3(d, d)));
    }
    return longest;
}

// The one-point values of a far pair: the single layer and the double
// layer (k0 the centroids' difference along the normal).
double far_single(double wg, double at, double as, double r)
{
    return wg * at * as / r;
}

// The kernel is (x - y) . n / r^3. The caller has already scaled k0 and r to lengths, and one of
// the three powers of r offsets the length in k0, so the value falls off as 1/r^2.
double far_double(double wg, double k0, double at, double as, double r)
{
    return wg * k0 * at * as / (r * r * r);
}

// The pair size below which a pair's distance takes the rule.
double far_limit(int far_rule, double test_size, double trial_size, double sc)
{
    // Callers call a pair far when this limit is strictly less than its distance. With rule 1,
    // sizes 0.2 and 0.5 at scale 0.001 give 0.0005, so a pair 0.0006 apart is far and one exactly
    // 0.0005 apart is near. Rule 2 makes pairs near up to a distance of 1e10; any other rule
    // returns -1, which no distance undercuts, so all pairs are far.
    if (far_rule == 1)
        return std::max(test_size, trial_size) * sc;
    return far_rule == 2 ? 1e10 : -1.0;
}

} // namespace

// The result stays in mesh units. The three weights differ in the last digit so that together they
// make one.
void facet_centroid(const fem3d_Facet* f, double* out)
{
    const fem3d_Point* const* p = f->points;
    out[0] = 0.3333333333333334 * p[0]->x + 0.3333333333333333 * (p[1]->x + p[2]->x);
    out[1] = 0.3333333333333334 * p[0]->y + 0.3333333333333333 * (p[1]->y + p[2]->y);
    out[2] = 0.3333333333333334 * p[0]->z + 0.3333333333333333 * (p[1]->z + p[2]->z);
}

// v holds the three vertices one after another. xi = eta = 0 gives the first vertex, xi = 1 the
// second and eta = 1 the third, the same order in which the callers build their linear functions
// phi and psi.
void triangle_point(double xi, double eta, const double* v, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = (1.0 - xi - eta) * v[i] + xi * v[3 + i] + eta * v[6 + i];
}

// The vertices keep the order of the facet's points, so that linear function k at a rule point
// belongs to points[k].
void copy_triangle_vertices(const fem3d_Facet* f, double* out)
{
    for (int k = 0; k < 3; ++k) {
        out[3 * k] = f->points[k]->x;
        out[3 * k + 1] = f->points[k]->y;
        out[3 * k + 2] = f->points[k]->z;
    }
}

// The nine products are laid out row by row like a 3 x 3 local_block, which lets integrate_self
// scale them entry by entry.
void basis_normal_products(const double* v, double* out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = dot3(v + 3 * i, v + 3 * j);
}

// Sets the number of images and the sign of each. It has to run before assemble_full, whose pair
// loop reads both, and before image facets are built, since their number comes from here.
void bem_Matrix::set_image_weights(char k, char image_kind)
{
    int a = 1, b = 1, multiplier = 1;
    if (image_kind == 'r') {
        a = 4, b = 0, multiplier = 2;
    } else if (image_kind == 's') {
        a = 0, b = 4, multiplier = 2;
    } else if (image_kind == 'p') {
        a = 1, b = -2, multiplier = 1;
    }
    image_count_a = a;
    image_count_b = b;
    image_multiplier = multiplier;
    const int i = std::max(std::abs(a), std::abs(b));
    // Kinds 'r' and 's' give 2 * 4 = 8 images, 'p' gives 1 * 2 = 2, and any other kind gives the
    // facet alone.
    images = std::min(multiplier * i, 8);
    if (k == 't') {
        // With eight images the first four count +1 and the last four -1. Both images of 'p' and
        // the single image of a problem without symmetry count +1.
        for (int g = 0; g < images; ++g)
            image_weights[g] = g < i || image_kind == 'p' || i < 2 ? 1.0 : -1.0;
    } else if (k == 'a') {
        // For surface currents the signs alternate from image to image: +1, -1, +1 and so on.
        if (image_kind == 's')
            for (int g = 0; g < images; ++g)
                image_weights[g] = g % 2 == 0 ? 1.0 : -1.0;
        else
            image_weights[0] = 1.0;
    }
}

// Each linear side contributes a factor of one third, so the self term is shared equally among the
// points: 1/3 with one linear side, 1/9 with two. These match the thirds that assemble_full passes
// for the other pairs.
void bem_Matrix::self_weight(double* out) const
{
    double w = 1.0;
    if (has_linear_test())
        w /= 3.0;
    if (has_linear_trial())
        w /= 3.0;
    out[0] = w;
}

void bem_Matrix::facet_edge_basis(double* vectors, double* rotated, fem3d_Facet* f) const
{
    edge_basis_in_slots(vectors, rotated, f, f);
}

// The result is kept on facet f, not on this operator, and later calls return it without looking
// at slots or the length scale. A facet must therefore be asked with the same slots facet and the
// same scale as long as the kept values live.
void bem_Matrix::edge_basis_in_slots(double* vectors, double* rotated, fem3d_Facet* f,
                                     const fem3d_Facet* slots) const
{
    // The reference lets the assignment at the end of the method fill the facet's own slot.
    double*& cache = f->bem_arrays[kBasisSlot];
    if (cache != nullptr) {
        std::memcpy(vectors, cache, 9 * sizeof(double));
        std::memcpy(rotated, cache + 9, 9 * sizeof(double));
        return;
    }
    double v[3][3], by_vertex[9], rotated_by_vertex[9];
    copy_triangle_vertices(f, &v[0][0]);
    vd::facet_edge_basis(v, f->on, f->orient, length_scale, by_vertex, rotated_by_vertex);
    // Vector k belongs to the edge opposite point k, run from its lower
    // facet point to the higher. A volume mesh's facet holds that edge in
    // slot k, a surface mesh's in the slot of its pair ((P0, P1), (P0, P2),
    // (P1, P2)): each slot takes the vector of the point its edge misses,
    // turned when the edge runs the other way (from its p[1] to p[0]). An
    // image facet (no edges of its own) takes its source facet's slots.
    for (int slot = 0; slot < 3; ++slot) {
        // With no edge to go by, the slot keeps the vector of the same number, unturned.
        const fem3d_Edge* e = slots->edges != nullptr ? slots->edges[slot] : nullptr;
        int k = slot;
        double sign = 1.0;
        if (e != nullptr) {
            // Finds the point the edge misses (k) and the first facet point that lies on it. For
            // an edge running from P1 to P0, k is 2 and first is 0; P0 is not the edge's p[0], so
            // the sign is -1 and vector 2 is turned.
            int first = -1;
            for (int i = 0; i < 3; ++i) {
                if (slots->points[i] != e->p[0] && slots->points[i] != e->p[1])
                    k = i;
                else if (first < 0)
                    first = i;
            }
            sign = first >= 0 && slots->points[first] == e->p[0] ? 1.0 : -1.0;
        }
        for (int i = 0; i < 3; ++i) {
            vectors[3 * slot + i] = sign * by_vertex[3 * k + i];
            rotated[3 * slot + i] = sign * rotated_by_vertex[3 * k + i];
        }
    }
    // Eighteen values: the nine of the edge vectors, then the nine of the rotated ones, already in
    // slot order and with their signs.
    cache = new double[18];
    std::memcpy(cache, vectors, 9 * sizeof(double));
    std::memcpy(cache + 9, rotated, 9 * sizeof(double));
}

// The functions leave here multiplied by the scaled facet area, which is also returned. The
// magnetic branches rely on this: integrate_image applies no areas of its own there, and
// integrate_self and integrate_local divide areas out again.
double bem_Matrix::facet_nodal_basis(double* out, fem3d_Facet* f) const
{
    f->get_phi_n_nodal_base(out);
    const double a = f->area() * length_scale * length_scale;
    for (int k = 0; k < 9; ++k)
        out[k] *= a;
    return a;
}

// Adds the single layer of a facet with itself: the inner integral of 1/r is analytic, the outer
// one uses the rule's points, so the singularity never meets a quadrature point pair. The whole
// local_block is then kept on the facet. The block must hold zeros on entry, and this must run
// before integrate_pair, because a kept row overwrites the block and would wipe out image
// contributions added earlier.
void bem_Matrix::integrate_self(fem3d_Facet* t, fem3d_Facet* s, const double* d, int count)
{
    const int n = test_count() * trial_count();
    double*& cache = t->bem_arrays[kSelfSlot];
    // Just the entry count is compared, so the kind, the products and the length scale have to
    // stay the same while a kept row is in use.
    if (cache != nullptr && s->bem_id == t->bem_id && static_cast<int>(cache[0]) == n) {
        std::memcpy(local_block, cache + 1, static_cast<std::size_t>(n) * sizeof(double));
        return;
    }
    double tv[9], sv[3][3];
    copy_triangle_vertices(t, tv);
    copy_triangle_vertices(s, &sv[0][0]);
    const double at = t->area() * length_scale * length_scale;
    double sum = 0.0;
    for (int k = 0; k < rule->count; ++k) {
        double x[3];
        triangle_point(rule->xi[k], rule->eta[k], tv, x);
        sum += vd::plane_inverse_distance(x, sv[0], sv[1], sv[2]) * at * rule->weights[k];
    }
    // The area factor already carries the scale squared; the inner integral of 1/r over an area is
    // a length in mesh units and needs the scale once more.
    sum *= length_scale;
    // The potential kind has one weight for the whole block, from self_weight. The magnetic kind
    // has one product per entry, and since both of its factors carry the facet area, the double
    // integral is divided by the area squared.
    if (kind == 't') {
        for (int k = 0; k < n; ++k)
            local_block[k] += sum * d[0];
    } else {
        for (int k = 0; k < n && k < count; ++k)
            local_block[k] += sum / (at * at) * d[k];
    }
    // A row kept for another entry count is released here before the new one takes its slot.
    delete[] cache;
    cache = new double[static_cast<std::size_t>(n) + 1];
    cache[0] = n;
    std::memcpy(cache + 1, local_block, static_cast<std::size_t>(n) * sizeof(double));
}

// Gathers what far_values needs of a facet: centroid in mesh units (0 to 2), scaled area (3), size
// as a test facet (4), size as a trial facet (5) and normal (6 to 8). Both sizes are kept because
// the two meshes may store different ones, so one record serves on either side. Rules other than 1
// ignore the sizes, which then stay zero.
void bem_Matrix::far_record(fem3d_Facet* f, double* out) const
{
    const double sc = length_scale;
    facet_centroid(f, out);
    out[3] = f->area() * sc * sc;
    out[4] = far_rule == 1 ? facet_size(test_mesh ? test_mesh : mesh, f) : 0.0;
    out[5] = far_rule == 1 ? facet_size(trial_mesh ? trial_mesh : mesh, f) : 0.0;
    std::copy(f->on, f->on + 3, out + 6);
}

// Gives the one-point values of n test facets against one source, with the same far decision as
// integrate_image. Where far[i] is 0 the entry of values is left untouched and the caller has to
// integrate that pair itself.
void bem_Matrix::far_values(const double* tests, int n, const double* s, double* values,
                            std::uint8_t* far) const
{
    // Surface currents and problems with several images have no single scalar value per pair, so
    // all their pairs are reported as not far.
    const bool one_point = kind != 'a' && images == 1;
    const double sc = length_scale;
    for (int i = 0; i < n; ++i) {
        const double* t = tests + kFarRecord * i;
        const double r = distance3(t, s) * sc;
        far[i] = one_point && far_limit(far_rule, t[4], s[5], sc) < r ? 1 : 0;
        if (far[i] == 0)
            continue;
        if (single_layer != 0) {
            values[i] = far_single(image_weights[0], t[3], s[3], r);
            continue;
        }
        // The difference runs from source to test centroid whichever facet supplies the normal, as
        // in integrate_image; changing one without the other would give near and far entries
        // opposite signs.
        const double* nn = test_normal != 0 ? t + 6 : s + 6;
        const double d[3] = {t[0] - s[0], t[1] - s[1], t[2] - s[2]};
        values[i] = far_double(image_weights[0], dot3(d, nn) * sc, t[3], s[3], r);
    }
}

// Adds a pair's contribution from each image of the source to local_block. A facet paired with
// itself starts at image 1, as image 0 is the singular term. The double layer needs no such term:
// on a flat facet the difference of two points is perpendicular to the normal, so its kernel is
// zero.
void bem_Matrix::integrate_pair(fem3d_Facet* t, fem3d_Facet* s, const double* p, const double* q,
                                int a, int b)
{
    if (images == 1 && s == t)
        return; // the self term comes from integrate_self
    fem3d_Facet* const* copies = nullptr;
    if (images > 1) {
        // The image facets must have been built on the trial mesh beforehand; too few of them
        // raise an error rather than an index past the end.
        const bem_Mesh* trial_m = trial_mesh ? trial_mesh : mesh;
        copies = trial_m ? trial_m->images_of(s) : nullptr;
        if (copies == nullptr || trial_m->image_count() < images)
            throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                               "boundary-element facet %d has no %d image facets", s->bem_id,
                               images);
    }
    for (int g = s == t ? 1 : 0; g < images; ++g)
        integrate_image(t, s, copies ? copies[g] : s, image_weights[g], p, q, a, b);
}

// Positions and normals come from the image, while area, size and orientation come from its source
// s. Entries are added row by row, b to a row, so several images accumulate in one block. For the
// magnetic kind q is not read: the trial vectors are fetched here.
void bem_Matrix::integrate_image(fem3d_Facet* t, fem3d_Facet* s, fem3d_Facet* image, double wg,
                                 const double* p, const double* q, int a, int b)
{
    const double sc = length_scale;
    const bem_Mesh* test_m = test_mesh ? test_mesh : mesh;
    const bem_Mesh* trial_m = trial_mesh ? trial_mesh : mesh;
    double ct[3], cs[3], tv[9], sv[9];
    facet_centroid(t, ct);
    facet_centroid(image, cs);
    const double at = t->area() * sc * sc, as = s->area() * sc * sc;
    const double f = far_limit(far_rule, facet_size(test_m, t), facet_size(trial_m, s), sc);
    const double r = distance3(ct, cs) * sc;
    double* L = local_block;
    // Surface currents use the centroid value at any distance; the far limit plays no part in this
    // branch.
    if (kind == 'a') {
        double vectors[9], rotated[9];
        const double* qv = rotated;
        if (has_linear_trial()) {
            facet_nodal_basis(rotated, s);
        } else {
            edge_basis_in_slots(vectors, rotated, image, s);
        }
        // The single layer of surface currents: the transformed edge
        // functions, or the point functions of the nodal potential (their
        // self term is the single layer too; the cross kernel would pair
        // them as a double layer).
        if ((test_transformed != 0 && trial_transformed != 0) ||
            (has_linear_test() && has_linear_trial())) {
            for (int i = 0; i < a; ++i)
                for (int k = 0; k < b; ++k)
                    L[i * b + k] += dot3(p + 3 * i, qv + 3 * k) * wg / r * t->orient * s->orient;
            return;
        }
        // R runs from the test centroid to the source centroid, the opposite of the difference
        // used for the scalar double layer below.
        const double R[3] = {(cs[0] - ct[0]) * sc, (cs[1] - ct[1]) * sc, (cs[2] - ct[2]) * sc};
        for (int i = 0; i < a; ++i)
            for (int k = 0; k < b; ++k) {
                // The entry is p . (n x (R x q)) / r^3 with n the test facet's normal. The facet
                // areas are already contained in p and q.
                double rq[3], nrq[3];
                cross3(R, qv + 3 * k, rq);
                cross3(t->on, rq, nrq);
                L[i * b + k] += wg / (r * r * r) * s->orient * dot3(p + 3 * i, nrq);
            }
        return;
    }
    copy_triangle_vertices(t, tv);
    copy_triangle_vertices(image, sv);
    const int m = rule->count;
    if (single_layer == 0) {
        const double* nn = test_normal != 0 ? t->on : image->on;
        const double d[3] = {ct[0] - cs[0], ct[1] - cs[1], ct[2] - cs[2]};
        const double k0 = dot3(d, nn) * sc;
        // Near pairs take the rule's points with constant test functions
        // too: their one-point value left the double layer of a constant
        // density 1.5 % off the solid-angle value at 1280 facets.
        if (f < r) {
            // With one test function and three trial functions, p[0] is 1 and q[0] is 1/3, so each
            // entry takes a third of c and the row sums to the whole pair value.
            const double c = far_double(wg, k0, at, as, r);
            for (int i = 0; i < a; ++i)
                for (int k = 0; k < b; ++k)
                    L[i * b + k] += (a == 1 ? p[0] * q[0] : p[i] * q[k]) * c;
            return;
        }
        // The product rule costs the square of the point count: seven points per facet mean 49
        // kernel values for a near pair.
        for (int u = 0; u < m; ++u) {
            double x[3];
            triangle_point(rule->xi[u], rule->eta[u], tv, x);
            const double phi[3] = {1.0 - rule->xi[u] - rule->eta[u], rule->xi[u], rule->eta[u]};
            for (int w = 0; w < m; ++w) {
                double y[3];
                triangle_point(rule->xi[w], rule->eta[w], sv, y);
                const double xy[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
                const double rr = std::sqrt(dot3(xy, xy)) * sc;
                // One factor sc turns the difference into a length to match rr. The rule's weights
                // are fractions of the facet, hence the areas as separate factors.
                const double kernel = dot3(xy, nn) * sc * wg * at * as / (rr * rr * rr) *
                                      rule->weights[u] * rule->weights[w];
                const double psi[3] = {1.0 - rule->xi[w] - rule->eta[w], rule->xi[w], rule->eta[w]};
                // Linear functions are taken at the rule points here, not as thirds. They sum to
                // one at each point, so a row still adds up to the value for constant functions.
                for (int i = 0; i < a; ++i)
                    for (int k = 0; k < b; ++k)
                        L[i * b + k] += (a == 3 ? phi[i] : 1.0) * (b == 3 ? psi[k] : 1.0) * kernel;
            }
        }
        return;
    }
    if (f < r) {
        const double c = far_single(wg, at, as, r);
        for (int i = 0; i < a; ++i)
            for (int k = 0; k < b; ++k)
                L[i * b + k] += (a == 1 ? p[0] * q[0] : p[i] * q[k]) * c;
        return;
    }
    // The single layer needs just one number per near pair: p and q are constant over the facets,
    // so they are applied after the sum.
    double sum = 0.0; // sum over the point pairs of wX wY / rr
    for (int u = 0; u < m; ++u) {
        double x[3];
        triangle_point(rule->xi[u], rule->eta[u], tv, x);
        for (int w = 0; w < m; ++w) {
            double y[3];
            triangle_point(rule->xi[w], rule->eta[w], sv, y);
            sum += rule->weights[u] * rule->weights[w] / (distance3(x, y) * sc);
        }
    }
    const double c = wg * at * as * sum;
    for (int i = 0; i < a; ++i)
        for (int k = 0; k < b; ++k)
            L[i * b + k] += (a == 1 ? p[0] * q[0] : p[i] * q[k]) * c;
}

// Adds one facet's product of test and trial functions. For 't' the caller supplies function
// values at one rule point and its weight w. For 'a' the vectors are facet integrals, so one
// division by the area leaves a single integral, and w is not read.
void bem_Matrix::integrate_local(const double* p, const double* q, double w, int a, int b,
                                 fem3d_Facet* f)
{
    const double af = f->area() * length_scale * length_scale;
    for (int i = 0; i < a; ++i)
        for (int k = 0; k < b; ++k) {
            if (kind == 't')
                local_block[i * b + k] += q[k] * p[i] * af * w;
            else
                local_block[i * b + k] += dot3(q + 3 * k, p + 3 * i) / af * f->orient;
        }
}

// Runs over all ordered facet pairs: clear the block, add the self term, add the images, weight,
// store. Layouts, maps, rule and image weights must be set before. A missing mesh gives an empty
// list and nothing is stored.
void bem_Matrix::assemble_full()
{
    bem_Mesh* const tm = test_mesh ? test_mesh : mesh;
    bem_Mesh* const sm = trial_mesh ? trial_mesh : mesh;
    const int a = test_count(), b = trial_count();
    const std::size_t n = static_cast<std::size_t>(a) * static_cast<std::size_t>(b);
    const bool edges_both = test_layout.edge == 1 && trial_layout.edge == 1;
    // One third is the mean of a linear function over a triangle, the value that goes with a
    // one-point rule.
    const double third[3] = {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
    const double one[3] = {1.0, 1.0, 1.0};
    const std::vector<fem3d_Facet*> tests = tm ? tm->facet_chain() : std::vector<fem3d_Facet*>{};
    const std::vector<fem3d_Facet*> sources = sm ? sm->facet_chain() : std::vector<fem3d_Facet*>{};
    for (int j = 0; j < static_cast<int>(tests.size()); ++j) {
        fem3d_Facet* const t = tests[static_cast<std::size_t>(j)];
        double basis[9], rotated[9], products[9];
        const double* p = has_linear_test() ? third : one;
        if (kind == 'a') {
            if (has_linear_test())
                facet_nodal_basis(basis, t);
            else
                facet_edge_basis(basis, rotated, t);
            // The test vectors of surface currents are the rotated edge functions if the test side
            // is transformed, else the plain ones; nodal functions were written into basis.
            p = has_linear_test() || test_transformed == 0 ? basis : rotated;
        }
        const double* q = has_linear_trial() ? third : one;
        for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
            fem3d_Facet* const s = sources[static_cast<std::size_t>(i)];
            // Cleared for each pair, since the steps below add and integrate_self keeps the whole
            // block.
            std::fill(local_block, local_block + n, 0.0);
            if (kind == 'a') {
                // Mixed operators, such as plain edges against rotated ones, get no self term:
                // their cross kernel vanishes on a flat facet.
                if (i == j && edges_both && test_transformed != 0 && trial_transformed != 0) {
                    basis_normal_products(rotated, products);
                    integrate_self(t, s, products, 9);
                } else if (i == j && has_linear_test() && has_linear_trial()) {
                    basis_normal_products(basis, products);
                    integrate_self(t, s, products, 9);
                }
            } else if (s == t && single_layer != 0) {
                double w;
                self_weight(&w);
                integrate_self(t, s, &w, 1);
            }
            integrate_pair(t, s, p, q, a, b);
            // The weight is applied after integrate_self has kept its row, so kept rows stay
            // unweighted and a changed eps_ratio takes effect in the next assembly.
            const double weight = t->eps_ratio;
            if (weight != 1.0)
                for (std::size_t k = 0; k < n; ++k)
                    local_block[k] *= weight;
            element_matrix_store(j, i, t);
        }
    }
}

// Each facet meets just itself, so one pass over the facets is enough and blocks are stored at
// position (i, i).
void bem_Matrix::assemble_local()
{
    bem_Mesh* const tm = test_mesh ? test_mesh : mesh;
    const int a = test_count(), b = trial_count();
    const std::size_t n = static_cast<std::size_t>(a) * static_cast<std::size_t>(b);
    if (kind == 'a') {
        if (test_map != nullptr && test_map->edge_tree_mode != 0)
            return;
        // Replaces the flags set by the caller with what the maps say. An assemble_full that
        // follows, as in build_matrix_Q, works with these values.
        test_transformed = test_map != nullptr && test_map->edge_ids != 0 ? 1 : 0;
        trial_transformed = trial_map != nullptr && trial_map->edge_ids != 0 ? 1 : 0;
        if (use_stored_facet_basis != 0)
            throw yException3D(
                vd::kLaterBuildType, vd::kLaterBuildCode,
                "the stored facet basis of the hybrid method: not available in this build");
    }
    const std::vector<fem3d_Facet*> facets = tm ? tm->facet_chain() : std::vector<fem3d_Facet*>{};
    for (int i = 0; i < static_cast<int>(facets.size()); ++i) {
        fem3d_Facet* const f = facets[static_cast<std::size_t>(i)];
        std::fill(local_block, local_block + n, 0.0);
        if (kind == 'a') {
            double v[9], w[9];
            facet_edge_basis(v, w, f);
            // Nodal functions take the place of the rotated vectors; v keeps the plain edge
            // vectors for the other side.
            if (has_linear_test() || has_linear_trial())
                facet_nodal_basis(w, f);
            // integrate_local takes w as test and v as trial functions. An untransformed edge test
            // side needs the plain vectors, so the two sets trade places.
            if (test_transformed == 0 && !has_linear_test())
                std::swap_ranges(v, v + 9, w);
            integrate_local(w, v, 1.0, a, b, f);
        } else {
            // Summed over the points, constant functions on both sides give the facet area, and
            // linear ones the mass matrix as far as the rule is exact.
            for (int k = 0; k < rule->count; ++k) {
                const double xi = rule->xi[k], eta = rule->eta[k];
                const double phi[3] = {1.0 - xi - eta, xi, eta};
                const double one[3] = {1.0, 1.0, 1.0};
                integrate_local(has_linear_test() ? phi : one, has_linear_trial() ? phi : one,
                                rule->weights[k], a, b, f);
            }
        }
        const double weight = f->eps_ratio;
        if (weight != 1.0)
            for (std::size_t k = 0; k < n; ++k)
                local_block[k] *= weight;
        element_matrix_store(i, i, f);
    }
}
