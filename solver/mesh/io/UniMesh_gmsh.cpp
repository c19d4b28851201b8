// Reading the mesh of a gmsh model: linear triangles (2-D models) or linear
// tetrahedra (3-D models) become elements; curves, surfaces and vertices
// supply references. Ids are gmsh tags minus 1. Node tags index point_map
// only after a range check; a tag above 10^8 or a failed gmsh call refuses
// the model (status 2) and leaves the mesh empty.
#include "UniMesh.h"

#include "detail/gmsh_model.h"
#include "detail/id_map.h"
#include "detail/list_append.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <cstdio>

namespace {
// Clears the mesh, loads the nodes of a gmsh model and lets the model's dimension choose between
// triangles and tetrahedra. readnodes fills the node list and point_map, through which later steps
// turn node tags into mesh_Point pointers, so it has to run first. Elements are appended entity by
// entity, their ids are shifted to start at 0, and edges (in 3-D also facets) are built from them.
// References come last, because edges and facets are found through the neighbour lists of their
// nodes. A refusal while elements are read clears the mesh, whereas a reference without a target
// is passed over.
constexpr int kLineType = 1;
constexpr int kTriangleType = 2;
constexpr int kTetraType = 4;
constexpr std::size_t kMaxTag = 100000000;
constexpr int kRefused = 2;

constexpr const char* kNoEdge = "Can not find the edge [%d, %d] \n";
constexpr const char* kNoFacet = "Can not find the facet [%d, %d, %d] \n";
constexpr const char* kBadTag = "gmsh %s tag %zu is outside 1 .. 100000000.\n";
constexpr const char* kUnknownNode =
    "gmsh element %zu refers to node tag %zu, which the model does not hold.\n";
constexpr const char* kShortNodeList =
    "gmsh element type %d lists %zu node tags for %zu elements.\n";

using Tags = std::vector<std::vector<std::size_t>>;

// The nodes of element k of a type with n nodes; false (message printed)
// when a tag names no node.
bool element_nodes(const std::vector<mesh_Point*>& map, const std::vector<std::size_t>& node_tags,
                   std::size_t k, int n, std::size_t element_tag, mesh_Point** out)
{
    // Node tags lie n to an element: with n = 3, element 2 takes entries 6, 7 and 8. The bounds
    // are not checked here, so sizes_agree must have passed first.
    for (int j = 0; j < n; ++j) {
        const std::size_t tag = node_tags[k * n + j];
        out[j] = tag >= 1 ? gridova_detail::lookup(map, static_cast<long long>(tag) - 1) : nullptr;
        if (!out[j]) {
            std::printf(kUnknownNode, element_tag, tag);
            return false;
        }
    }
    return true;
}

bool element_tag_ok(std::size_t tag)
{
    if (tag >= 1 && tag <= kMaxTag)
        return true;
    std::printf(kBadTag, "element", tag);
    return false;
}

// Five triangles need exactly 15 node tags; with a shorter list element_nodes would read past the
// end.
bool sizes_agree(int type, const std::vector<std::size_t>& elements,
                 const std::vector<std::size_t>& nodes, int n)
{
    if (nodes.size() == elements.size() * static_cast<std::size_t>(n))
        return true;
    std::printf(kShortNodeList, type, nodes.size(), elements.size());
    return false;
}

// Appends one element of `List` per element of `type` with n nodes,
// attaching shape t; 0 or kRefused.
template <class List, class Entity>
int append_elements(List& list, const std::vector<mesh_Point*>& map, int type, int n,
                    KORSM_EntityType t, int entity_tag, const std::vector<int>& types,
                    const Tags& element_tags, const Tags& node_tags)
{
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != type)
            continue;
        if (!sizes_agree(type, element_tags[i], node_tags[i], n))
            return kRefused;
        for (std::size_t k = 0; k < element_tags[i].size(); ++k) {
            const std::size_t tag = element_tags[i][k];
            mesh_Point* nodes[4];
            // Both checks come before the allocation, so a refused element does not enter the
            // list; those appended earlier stay until the caller clears the mesh.
            if (!element_tag_ok(tag) || !element_nodes(map, node_tags[i], k, n, tag, nodes))
                return kRefused;
            auto* e = new Entity;
            gridova_detail::append(list, e);
            // The shape must be attached before points[j] is written, since the slots live in the
            // shape record.
            e->attach_shape(t);
            e->id = static_cast<int>(tag - 1);
            e->ref = entity_tag;
            for (int j = 0; j < n; ++j) {
                e->points[j] = nodes[j];
                ++nodes[j]->n_elements;
            }
            ++list.mesh_EntityList::count;
        }
    }
    list.resetMinMaxid();
    return 0;
}

// Finds the edge whichever way round it is stored. A pass searches the list of the start node
// alone: for an edge stored as 3 to 7, a query for 7, 3 fails in the first pass at node 7, then
// the swap makes the second pass search node 3. Null means that neither direction was found.
mesh_Edge* edge_between(mesh_Point* a, mesh_Point* b)
{
    for (int pass = 0; pass < 2; ++pass, std::swap(a, b))
        for (int i = a->n_edges - 1; i >= 0; --i)
            if (a->neighbor_edges[i]->first == a && a->neighbor_edges[i]->second == b)
                return a->neighbor_edges[i];
    return nullptr;
}

// Slots are compared in order, so the caller must pass the nodes as the facet stores them;
// assign_facet_ref sorts them by id for this.
mesh_Facet* facet_at(mesh_Point* p, mesh_Point* q, mesh_Point* r)
{
    for (int i = p->n_facets - 1; i >= 0; --i) {
        mesh_Facet* f = p->neighbor_facets[i];
        if (f->points[0] == p && f->points[1] == q && f->points[2] == r)
            return f;
    }
    return nullptr;
}

// The node of the first element of the first type of a model vertex.
void assign_vertex_ref(const std::vector<mesh_Point*>& map, int entity_tag,
                       const gridova_detail::GmshElements& e)
{
    // A vertex entity without a point element leaves the node references as they were.
    if (e.node_tags.empty() || e.node_tags[0].empty())
        return;
    const std::size_t tag = e.node_tags[0][0];
    if (mesh_Point* p =
            tag >= 1 ? gridova_detail::lookup(map, static_cast<long long>(tag) - 1) : nullptr)
        p->ref = entity_tag;
}
} // namespace

int UniMesh::readMeshFromGmshModel(std::string model_name, int dim, int tag)
{
    delete_mesh();
    std::vector<std::pair<int, int>> entities;
    std::vector<std::size_t> node_tags;
    std::vector<double> coords, parametric;
    int model_dim = 0;
    // The order of this chain matters: readnodes must consume node_tags and coords before the
    // second gmsh_nodes call, for dimension 1, reuses the same vectors. The first failure ends the
    // chain.
    if (!gridova_detail::gmsh_set_current(model_name) ||
        !gridova_detail::gmsh_entities(entities, dim) ||
        !gridova_detail::gmsh_nodes(node_tags, coords, parametric, dim, tag) ||
        readnodes(node_tags, coords) != 0 ||
        !gridova_detail::gmsh_nodes(node_tags, coords, parametric, 1, tag) ||
        !gridova_detail::gmsh_dimension(model_dim)) {
        delete_mesh();
        return kRefused;
    }
    // A curve node has one parameter, so the values are used only when there is one per tag; nodes
    // missing from point_map are skipped.
    if (!node_tags.empty() && parametric.size() == node_tags.size())
        for (std::size_t i = 0; i < node_tags.size(); ++i)
            if (mesh_Point* p =
                    gridova_detail::lookup(point_map, static_cast<long long>(node_tags[i]) - 1))
                p->parameter = parametric[i];

    int status = 0;
    // Runs step on the entities of dimension d. Once status is nonzero the remaining entities are
    // skipped, in later calls too, so the first failure is the one returned.
    const auto for_entities = [&](int d, auto step) {
        for (const auto& [entity_dim, entity_tag] : entities) {
            if (status != 0 || entity_dim != d)
                continue;
            gridova_detail::GmshElements e;
            if (!gridova_detail::gmsh_elements(e, entity_dim, entity_tag))
                status = kRefused;
            else
                status = step(entity_tag, e);
        }
    };
    const auto vertex_refs = [&](int entity_tag, gridova_detail::GmshElements& e) {
        assign_vertex_ref(point_map, entity_tag, e);
        return 0;
    };
    const auto edge_refs = [&](int entity_tag, gridova_detail::GmshElements& e) {
        return assign_edge_ref(entity_tag, e.types, e.element_tags, e.node_tags);
    };
    // A model of another dimension gets no elements: its nodes are kept and the result is 0.
    if (model_dim == 2) {
        facets = new mesh_FacetList;
        for_entities(2, [&](int t, gridova_detail::GmshElements& e) {
            return readelements_2d(t, e.types, e.element_tags, e.node_tags);
        });
        if (status == 0) {
            // Element tags need not start at 1 for triangles; the shift by -min_id brings ids 40
            // .. 59 to 0 .. 19.
            facets->shift_id(-facets->min_id);
            edges = new mesh_EdgeList;
            edges->build_edge_list(facets, points);
            for_entities(1, edge_refs);
            for_entities(0, vertex_refs);
        }
    } else if (model_dim == 3) {
        blocks = new mesh_BlockList;
        for_entities(3, [&](int t, gridova_detail::GmshElements& e) {
            const int s = readelements_3d(t, e.types, e.element_tags, e.node_tags);
            // Status 1 marks a volume entity without elements, which is no reason to refuse the
            // model.
            return s == 1 ? 0 : s;
        });
        if (status == 0) {
            blocks->shift_id(-blocks->min_id);
            // The node slots are sorted before the edges and facets are built, so that both start
            // from ascending ids, the order in which facet_at is later queried.
            element_numbering_order();
            edges = new mesh_EdgeList;
            edges->build_edge_list(blocks, points);
            facets = new mesh_FacetList;
            facets->build_facet_list(blocks, points);
            for_entities(2, [&](int t, gridova_detail::GmshElements& e) {
                return assign_facet_ref(t, e.types, e.element_tags, e.node_tags);
            });
            for_entities(1, edge_refs);
            for_entities(0, vertex_refs);
        }
    }
    if (status != 0) {
        delete_mesh();
        return status;
    }
    Count();
    return 0;
}

// Returns 1 when there are not three coordinates per tag and kRefused for a tag out of range; the
// caller treats both as a refusal. These checks finish before the old list is deleted.
int UniMesh::readnodes(std::vector<std::size_t>& node_tags, std::vector<double>& coords)
{
    if (coords.size() != 3 * node_tags.size())
        return 1;
    for (std::size_t tag : node_tags)
        if (tag < 1 || tag > kMaxTag) {
            std::printf(kBadTag, "node", tag);
            return kRefused;
        }
    delete points;
    points = new mesh_PointList;
    for (std::size_t i = 0; i < node_tags.size(); ++i)
        gridova_detail::append(*points,
                               new mesh_Point(static_cast<int>(node_tags[i] - 1), coords[3 * i],
                                              coords[3 * i + 1], coords[3 * i + 2]));
    *points->count_ref = static_cast<int>(node_tags.size());
    points->resetMinMaxid();
    // Lookups by tag go through this map, so it must be rebuilt once the node list has been
    // replaced.
    gridova_detail::rebuild_map(point_map, points->head_point);
    return 0;
}

int UniMesh::readelements_2d(int entity_tag, std::vector<int>& types, Tags& element_tags,
                             Tags& node_tags)
{
    if (!facets)
        facets = new mesh_FacetList;
    return append_elements<mesh_FacetList, mesh_Facet>(*facets, point_map, kTriangleType, 3,
                                                       KORSM_LinearTriangle, entity_tag, types,
                                                       element_tags, node_tags);
}

int UniMesh::readelements_3d(int entity_tag, std::vector<int>& types, Tags& element_tags,
                             Tags& node_tags)
{
    if (types.empty())
        return 1;
    if (!blocks)
        blocks = new mesh_BlockList;
    return append_elements<mesh_BlockList, mesh_Block>(*blocks, point_map, kTetraType, 4,
                                                       KORSM_LinearTetra, entity_tag, types,
                                                       element_tags, node_tags);
}

// Unlike in append_elements, a wrong size or an unknown node tag is reported and skipped here, and
// the result stays 0. When two entities share an edge, the later one sets its reference.
int UniMesh::assign_edge_ref(int entity_tag, std::vector<int>& types, Tags& element_tags,
                             Tags& node_tags)
{
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != kLineType || !sizes_agree(types[i], element_tags[i], node_tags[i], 2))
            continue;
        for (std::size_t k = 0; k < element_tags[i].size(); ++k) {
            mesh_Point* ab[2];
            if (!element_nodes(point_map, node_tags[i], k, 2, element_tags[i][k], ab))
                continue;
            if (mesh_Edge* e = edge_between(ab[0], ab[1]))
                e->ref = entity_tag;
            else
                std::printf(kNoEdge, ab[0]->id, ab[1]->id);
        }
    }
    return 0;
}

int UniMesh::assign_facet_ref(int entity_tag, std::vector<int>& types, Tags& element_tags,
                              Tags& node_tags)
{
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != kTriangleType || !sizes_agree(types[i], element_tags[i], node_tags[i], 3))
            continue;
        for (std::size_t k = 0; k < element_tags[i].size(); ++k) {
            mesh_Point* p[3];
            if (!element_nodes(point_map, node_tags[i], k, 3, element_tags[i][k], p))
                continue;
            // Nodes 9, 2, 5 become 2, 5, 9 to match the slot order that facet_at compares.
            std::sort(p, p + 3,
                      [](const mesh_Point* a, const mesh_Point* b) { return a->id < b->id; });
            if (mesh_Facet* f = facet_at(p[0], p[1], p[2]))
                f->ref = entity_tag;
            else
                std::printf(kNoFacet, p[0]->id, p[1]->id, p[2]->id);
        }
    }
    return 0;
}

// Without reference rows carry_refs has nothing to move; the slots are still sorted and flip is
// still set.
void UniMesh::element_numbering_order()
{
    element_numbering_order(nullptr, nullptr, 0);
}
