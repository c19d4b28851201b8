// The band-remeshing stand-in (band_remesh_seam.h).
#include "band_remesh_seam.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace voluna_test {

namespace {

// The chain from head split into the entities not in keep, then those in
// keep (each in its order), ids from 0.
template <class Node, class List> void closure_last(List& list, const std::set<const Node*>& keep)
{
    // Index 0 collects the entities outside keep, index 1 those in it. With keep = {b, d} the
    // chain a b c d becomes a c b d, with ids 0 to 3.
    Node* heads[2] = {nullptr, nullptr};
    Node* tails[2] = {nullptr, nullptr};
    for (Node* q = list.head; q;) {
        Node* next = q->next;
        const int k = keep.count(q) ? 1 : 0;
        // The link is cut so that each new chain ends in null; the old successor is already in
        // next.
        q->next = nullptr;
        (tails[k] ? tails[k]->next : heads[k]) = q;
        tails[k] = q;
        q = next;
    }
    if (tails[0])
        tails[0]->next = heads[1];
    // Either chain may be empty, and then the other one supplies both head and tail.
    list.head = heads[0] ? heads[0] : heads[1];
    list.tail = tails[1] ? tails[1] : tails[0];
    int id = 0;
    for (Node* q = list.head; q; q = q->next)
        q->id = id++;
}

// Sets hold a point, edge or facet shared by several elements once, so remesh_region can use their
// sizes as entity counts.
struct Closure {
    std::set<const fem3d_Element*> elements;
    std::set<const fem3d_Point*> points;
    std::set<const fem3d_Edge*> edges;
    std::set<const fem3d_Facet*> facets;
};

// Entities on the domain's border count as part of its closure, even though elements of other
// domains use them too.
Closure closure_of(const Fem3d_Mesh& mesh, int domain)
{
    Closure c;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->domain_id != domain)
            continue;
        c.elements.insert(el);
        c.points.insert(el->vertices, el->vertices + el->n_vertices);
        c.edges.insert(el->edges, el->edges + el->n_edges);
        c.facets.insert(el->facets, el->facets + el->n_facets);
    }
    return c;
}

} // namespace

void put_domain_closure_last(Fem3d_Mesh& mesh, int domain)
{
    // The closure is gathered once, up front. Its pointers stay valid because the reordering
    // changes only links and ids.
    const Closure c = closure_of(mesh, domain);
    closure_last<fem3d_Point>(*mesh.points, c.points);
    closure_last<fem3d_Edge>(*mesh.edges, c.edges);
    closure_last<fem3d_Facet>(*mesh.facets, c.facets);
    closure_last<fem3d_Element>(*mesh.elements, c.elements);
}

BandRemeshSeam::BandRemeshSeam(std::function<void(const std::string&, double)> write,
                               std::string folder, int gap)
    : write_(std::move(write)), folder_(std::move(folder)), gap_(gap)
{
}

// This has to succeed before remesh_region, which relies on the boundary ids, last ids and scaling
// factor stored here. The call is logged before the tag test, so refused calls show up too.
// Accepted is only the tag one above the gap's domain id.
bool BandRemeshSeam::reassemble_region_last(Fem3d_Mesh& mesh, int tag, const std::string& path,
                                            double)
{
    calls.push_back("reassemble " + std::to_string(tag) + " " + path);
    if (tag != gap_ + 1)
        return false;
    // The reader numbered the points as the cylinder's nodes.
    std::map<const fem3d_Point*, int> node_of;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
        node_of[p] = p->id;
    // node_of has to be complete by now, because this renumbers every point.
    put_domain_closure_last(mesh, gap_);
    // The gap's boundary: its points that other domains' elements use.
    const Closure gap = closure_of(mesh, gap_);
    std::set<const fem3d_Point*> outside;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (el->domain_id != gap_)
            outside.insert(el->vertices, el->vertices + el->n_vertices);
    boundary_ids_.clear();
    // The key is the number the point was read with, the value its new id: a point read as 12 and
    // renumbered to 40 gives boundary_ids_[12] = 40.
    for (const fem3d_Point* p : gap.points)
        if (outside.count(p))
            boundary_ids_[node_of[p]] = p->id;
    scaling_factor_ = mesh.scaling_factor;
    // Ids follow list order after the reordering, so each tail carries the highest one.
    last_point_ = mesh.points->tail->id;
    last_edge_ = mesh.edges->tail->id;
    last_facet_ = mesh.facets->tail->id;
    theta = 0.0;
    return true;
}

// Only the angle is summed up; no point moves until remesh_region writes a cylinder at theta.
// Successive turns of 0.1 and 0.2 give a mesh at 0.3.
void BandRemeshSeam::rotate_regions(const std::vector<int>&, double angle, const double*,
                                    const double*)
{
    calls.push_back("rotate");
    theta += angle;
}

void BandRemeshSeam::translate_regions(const std::vector<int>&, double, double, double)
{
    calls.push_back("translate");
}

void BandRemeshSeam::translate_region_mesh(int, double, double, double)
{
    calls.push_back("translate mesh");
}

// The way to a part is write, read, scale, reorder, cut and renumber. The result waits in part_
// until convert_current_mesh takes it.
bool BandRemeshSeam::remesh_region(int tag, const std::string& path, double)
{
    calls.push_back("remesh " + std::to_string(tag) + " " + path);
    if (tag != gap_ + 1)
        return false;
    ++remeshes;
    const std::string file = folder_ + "/band_" + std::to_string(remeshes) + ".prbmsh";
    write_(file, theta);
    auto whole = std::make_unique<Fem3d_Mesh>();
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f)
        throw std::runtime_error("cannot read " + file);
    fem3d_Parser parser(nullptr, whole.get()); // the reader makes the lists
    parser.read_prbmsh(f, false);
    std::fclose(f);
    // Using the factor saved at reassembly brings the new points to the same scale as the mesh
    // they must fit.
    whole->scaling_factor = scaling_factor_;
    whole->scale_mesh();
    // The numbers as read are the only link to boundary_ids_, so they are saved before the
    // reordering overwrites them.
    std::map<const fem3d_Point*, int> node_of;
    for (const fem3d_Point* p = whole->points->head; p; p = p->next)
        node_of[p] = p->id;
    put_domain_closure_last(*whole, gap_);
    // The gap's closure leaves the whole mesh for the part.
    const Closure c = closure_of(*whole, gap_);
    auto part = std::make_unique<Fem3d_Mesh>();
    part->points = new fem3d_PointList;
    part->edges = new fem3d_EdgeList;
    part->facets = new fem3d_FacetList;
    part->elements = new fem3d_ElementList;
    // Moves the last n entries of one list to another, which works only because the closure was
    // put last. With count 10 and n 4, last stops at the sixth entry and cut at the seventh. When
    // n equals count, the source ends up empty.
    const auto split = [](auto& from, auto& to, std::size_t n) {
        auto* cut = from.head;
        decltype(cut) last = nullptr;
        for (std::size_t k = 0; k + n < static_cast<std::size_t>(from.count); ++k) {
            last = cut;
            cut = cut->next;
        }
        to.head = cut;
        to.tail = from.tail;
        to.count = static_cast<int>(n);
        from.tail = last;
        from.count -= static_cast<int>(n);
        if (last)
            last->next = nullptr;
        else
            from.head = nullptr;
    };
    // split finds its cut from count, so the points are counted along the chain first.
    whole->points->count = 0;
    for (fem3d_Point* p = whole->points->head; p; p = p->next)
        ++whole->points->count;
    split(*whole->points, *part->points, c.points.size());
    split(*whole->edges, *part->edges, c.edges.size());
    split(*whole->facets, *part->facets, c.facets.size());
    split(*whole->elements, *part->elements, c.elements.size());
    int next_point = last_point_ + 1;
    for (fem3d_Point* p = part->points->head; p; p = p->next) {
        // Border points take over the ids of the reordered mesh, and the others continue after its
        // last point: if that was 99, they become 100, 101 and so on.
        const auto it = boundary_ids_.find(node_of[p]);
        p->id = it != boundary_ids_.end() ? it->second + shift_ids : next_point++;
    }
    int id = last_edge_ + 1;
    for (fem3d_Edge* e = part->edges->head; e; e = e->next) {
        e->id = id++;
        // No edge of the part may keep a facet link from the whole mesh, which is destroyed on
        // return.
        e->bem_facet[0] = e->bem_facet[1] = nullptr;
    }
    id = last_facet_ + 1;
    for (fem3d_Facet* fa = part->facets->head; fa; fa = fa->next) {
        fa->id = id++;
        // Elements beyond the gap go with the whole mesh, so a facet on the gap's border keeps
        // just its inner side.
        for (fem3d_Element*& side : fa->elem)
            if (side && !c.elements.count(side))
                side = nullptr;
    }
    // Unlike points, edges and facets, the elements start again from 0.
    id = 0;
    for (fem3d_Element* el = part->elements->head; el; el = el->next)
        el->id = id++;
    part->rebuild_neighbour_edges();
    part->rebuild_neighbour_facets();
    // A part that was never collected is replaced here. shift_ids acts on one part and is then
    // cleared.
    delete part_;
    part_ = part.release();
    shift_ids = 0;
    return true;
}

// Ownership passes to the caller, and a second call returns null until the next successful remesh.
Fem3d_Mesh* BandRemeshSeam::convert_current_mesh()
{
    Fem3d_Mesh* part = part_;
    part_ = nullptr;
    return part;
}

// The angle returns to zero, but the stored boundary and last ids stay, so remeshing can go on
// without a new reassembly.
void BandRemeshSeam::drop_working_mesh()
{
    calls.push_back("drop");
    ++dropped;
    theta = 0.0;
}

} // namespace voluna_test
