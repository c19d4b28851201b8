// Mesh edges: copies, owned records, geometry, master/slave links, the
// link-record and chain helpers and the Kriging interpolation.
#include "fem3d_Edge.h"

#include "Kriging.h"
#include "bem_TreeRecord.h"
#include "fem3d_Dof.h"
#include "fem3d_EdgeChain.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Point.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// One value shared by all edges: the largest number of unknowns that any edge was ever given.
int fem3d_Edge::max_num_dof = 0;

namespace {

// Gives the caller a new array to own, or null when there is nothing to copy, which delete[]
// accepts.
template <class T> T* copy_array(const T* source, int n)
{
    if (source == nullptr || n <= 0)
        return nullptr;
    T* array = new T[n];
    std::copy(source, source + n, array);
    return array;
}

constexpr double kKrigingTheta0 = 10.0;
constexpr double kKrigingLower = 0.1;
constexpr double kKrigingUpper = 20.0;

} // namespace

// Each of the three arrays is duplicated because the destructor frees them; sharing them would
// free them twice.
fem3d_EdgeLink::fem3d_EdgeLink(const fem3d_EdgeLink& other)
    : n(other.n), ids(copy_array(other.ids, other.n)), coeffs(copy_array(other.coeffs, other.n)),
      marker(other.marker), dofs(copy_array(other.dofs, other.n)), value(other.value)
{
}

fem3d_EdgeLink::~fem3d_EdgeLink()
{
    delete[] ids;
    delete[] coeffs;
    delete[] dofs;
}

// Copies plain values and the pointers to points, unknowns and neighbouring edges as they are, but
// clones the records the edge owns, since release_owned deletes them. The copy's next points into
// the original's chain although nothing in that chain points to the copy. The Kriging model is not
// carried over.
fem3d_Edge::fem3d_Edge(const fem3d_Edge& other)
    : p{other.p[0], other.p[1]}, id(other.id), bem_id(other.bem_id), ref(other.ref),
      dof2_no(other.dof2_no), dof2(other.dof2), dof_no(other.dof_no), dof(other.dof),
      bem_dof(other.bem_dof), bem_dof_no(other.bem_dof_no), next(other.next),
      bem_next(other.bem_next), image(other.image), label(other.label), src_mark(other.src_mark),
      n_links(other.n_links), mortar_dof_no{other.mortar_dof_no[0], other.mortar_dof_no[1]},
      file_ref(other.file_ref), sign(other.sign), bem_facet{other.bem_facet[0], other.bem_facet[1]},
      scratch_mark(other.scratch_mark), n_dof(other.n_dof), len(other.len),
      tree_index(other.tree_index)
{
    std::copy(std::begin(other.dof_buf), std::end(other.dof_buf), dof_buf);
    std::copy(std::begin(other.dof_no_buf), std::end(other.dof_no_buf), dof_no_buf);
    // These pointers refer either to the edge's own small buffer or to an array elsewhere. In the
    // first case the copy must use its own buffer, or it would read and write the original's; in
    // the second both edges share the array.
    dofs = other.dofs == other.dof_buf ? dof_buf : other.dofs;
    dof_nos = other.dof_nos == other.dof_no_buf ? dof_no_buf : other.dof_nos;
    if (other.mid)
        mid = new fem3d_Point(*other.mid);
    if (other.links)
        links = new fem3d_EdgeLink(*other.links);
    if (other.links2)
        links2 = new fem3d_EdgeLink(*other.links2);
    if (other.chain)
        chain = new fem3d_EdgeChain(*other.chain);
    if (other.master)
        master = new fem3d_MatchingEdge(*other.master);
    for (const fem3d_MatchingEdge* link : other.slaves)
        slaves.push_back(new fem3d_MatchingEdge(*link));
    if (other.tree)
        tree = new bem_TreeRecord(*other.tree);
}

fem3d_Edge::~fem3d_Edge()
{
    release_owned();
}

// Nulls each pointer after deleting it, so the edge stays usable and the destructor can run this
// again without freeing twice.
void fem3d_Edge::release_owned()
{
    delete mid;
    mid = nullptr;
    delete_links();
    delete chain;
    chain = nullptr;
    delete kriging;
    kriging = nullptr;
    delete master;
    master = nullptr;
    for (fem3d_MatchingEdge* link : slaves)
        delete link;
    slaves.clear();
    delete tree;
    tree = nullptr;
}

// The maximum only grows: after one edge is given 3 and then 1, it is still 3.
void fem3d_Edge::set_number_of_avilable_dofs(int n)
{
    n_dof = n;
    max_num_dof = std::max(max_num_dof, n);
}

int fem3d_Edge::get_max_num_dof()
{
    return max_num_dof;
}

// A null d detaches the edge from its unknown, yet the number is stored either way.
void fem3d_Edge::link_to_dof(fem3d_Dof* d, int no)
{
    dof = d;
    if (d) {
        d->attach_to = fem3d_Dof::attach_edge;
        d->add_eg(this);
    }
    dof_no = no;
}

// Recomputes from the end points and refreshes the cached len, so call it again after a point has
// moved.
double fem3d_Edge::length()
{
    const double dx = p[1]->x - p[0]->x, dy = p[1]->y - p[0]->y, dz = p[1]->z - p[0]->z;
    len = std::sqrt(dx * dx + dy * dy + dz * dz);
    return len;
}

// Unit direction of the edge's projection on the x-y plane; the edge must not be parallel to z,
// where l is zero. Only s = -1 reverses it. From (0, 0) to (3, 4) the result is (0.6, 0.8), or
// (-0.6, -0.8) for s = -1.
fem_Vector2 fem3d_Edge::tangent_v(short s) const
{
    const double dx = p[1]->x - p[0]->x, dy = p[1]->y - p[0]->y;
    const double l = std::sqrt(dx * dx + dy * dy);
    const double f = (s == -1 ? -1.0 : 1.0) / l;
    return fem_Vector2(dx * f, dy * f);
}

void fem3d_Edge::mid_point_set()
{
    delete mid;
    mid = new fem3d_Point;
    mid->set_coor(0.5 * (p[0]->x + p[1]->x), 0.5 * (p[0]->y + p[1]->y), 0.5 * (p[0]->z + p[1]->z));
}

// Puts the lower point id first: ends 7 and 3 become 3 and 7. The swap reverses the edge's
// direction and leaves the stored signs alone, so do it before anything depends on the direction.
void fem3d_Edge::number_order()
{
    if (p[1]->id < p[0]->id)
        std::swap(p[0], p[1]);
}

// Tells how the pair a, b fits this edge, allowing an end to be replaced by its master point.
// Codes 1 and 2 are the edge's own points in the same and in reversed order, 5 and 6 the same for
// both masters. Code 3 replaces the first end and 4 the second, and these two do not tell the
// direction. The first fit wins; 0 means none.
int fem3d_Edge::matching_by_point(const fem3d_Point* a, const fem3d_Point* b) const
{
    const fem3d_Point* const m0 = p[0]->master ? p[0]->master->point() : nullptr;
    const fem3d_Point* const m1 = p[1]->master ? p[1]->master->point() : nullptr;
    if (a == p[0] && b == p[1])
        return 1;
    if (a == p[1] && b == p[0])
        return 2;
    if (m0 && ((a == m0 && b == p[1]) || (a == p[1] && b == m0)))
        return 3;
    if (m1 && ((a == p[0] && b == m1) || (a == m1 && b == p[0])))
        return 4;
    if (m0 && m1 && a == m0 && b == m1)
        return 5;
    if (m0 && m1 && a == m1 && b == m0)
        return 6;
    return 0;
}

void fem3d_Edge::add_slave(fem3d_Edge* slave, int s, bool mortar)
{
    slaves.push_back(new fem3d_MatchingEdge(slave, static_cast<double>(s), mortar));
}

void fem3d_Edge::delete_mortar_slaves()
{
    // The link is freed inside the predicate, which is applied exactly once to each entry, just
    // before that entry is dropped.
    std::erase_if(slaves, [](fem3d_MatchingEdge* link) {
        if (!link->mortar)
            return false;
        delete link;
        return true;
    });
}

// Slaves linked without the mortar mark stay in place.
void fem3d_Edge::replace_mortar_slave(fem3d_Edge* slave, int s)
{
    delete_mortar_slaves();
    add_slave(slave, s, true);
}

// Changes only the number on the slave edges; their pointers to the unknown are left as they are.
void fem3d_Edge::set_slave_eg_dof(int no)
{
    for (fem3d_MatchingEdge* link : slaves)
        link->edge()->dof_no = no;
}

void fem3d_Edge::set_slave_eg_label(int l)
{
    for (fem3d_MatchingEdge* link : slaves)
        link->edge()->label = l;
}

void fem3d_Edge::delete_links()
{
    delete links;
    links = nullptr;
    delete links2;
    links2 = nullptr;
}

void fem3d_Edge::info() const
{
    std::printf(" Edge[%d]:", id);
    std::printf(" points: %d, %d;\n", p[0]->id, p[1]->id);
}

void fem3d_Edge::link_info() const
{
    if (n_links <= 0 || links == nullptr)
        return;
    std::printf(" Edge[%d]:", id);
    std::printf(" Link: n_links=%d", n_links);
    // The edge and its link record each hold a count, so the loop stops at the smaller and cannot
    // read past the arrays.
    for (int k = 0; k < n_links && k < links->n; ++k)
        std::printf(" id: %d, coeff:%f", links->ids[k], links->coeffs[k]);
    std::printf("\n");
}

void fem3d_Edge::build_kriging_intepolation(std::vector<double> x, std::vector<double> y)
{
    delete kriging;
    kriging = new Kriging;
    const int n = static_cast<int>(y.size());
    // Leaves a new model without data and avoids dividing by zero below.
    if (n == 0)
        return;
    if (x.size() % y.size() != 0)
        std::printf("---error---sample.size--");
    // x holds m coordinates for each of the n samples: 30 values in x and 10 in y give m = 3. The
    // correlation parameters below then need one entry per coordinate.
    const int m = static_cast<int>(x.size() / y.size());
    kriging->setInput(m, n, x, y);
    std::vector<double> theta0(m, kKrigingTheta0), lower(m, kKrigingLower), upper(m, kKrigingUpper);
    kriging->dacefit(CorrGauss, RegPoly1, &theta0, &lower, &upper);
}

// Cancels the edges that the chain runs through in both directions. Ids 5, 8, 5 with
// multiplicities 1, 1, -1 leave only edge 8 with 1. A zero multiplicity marks an entry as
// cancelled until the compaction at the end.
void fem3d_EdgeChain::reduce()
{
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Testing mult[i] on each turn ends the search once entry i has cancelled, so it uses up
        // one partner only.
        for (std::size_t j = i + 1; j < n && mult[i] != 0; ++j) {
            if (mult[j] == 0 || edges[j]->id != edges[i]->id)
                continue;
            // The same edge twice in the same direction cannot cancel; it is reported and the
            // search for this entry stops.
            if (mult[j] == mult[i]) {
                std::printf("Error: the built tree is wrong!\n");
                break;
            }
            if (mult[j] == -mult[i]) {
                mult[i] = 0;
                mult[j] = 0;
            }
        }
    }
    // Compacts in place and keeps the order. kept never exceeds i, so no entry is overwritten
    // before it has been read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (mult[i] != 0) {
            edges[kept] = edges[i];
            mult[kept] = mult[i];
            ++kept;
        }
    edges.resize(kept);
    mult.resize(kept);
}
