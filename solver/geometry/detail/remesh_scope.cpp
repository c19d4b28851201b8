// The scope of a remesh step (see remesh_scope.h).
#include "detail/remesh_scope.h"

#include "GModel.h"
#include "detail/gmsh_log.h"

#include "UniMesh.h"
#include "gmsh_model.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <stdexcept>

namespace shapel_detail {

namespace {
// Runs one remesh step as a guarded session and provides the tools to stitch its result in. The
// scope starts gmsh, reads the generated mesh back and either hands its entities over or frees
// them in the destructor. The caller then finds new nodes by old id, fills Replacements, and
// redirects the elements that stay. move_registrations carries the neighbour entries of a
// vanishing node over to its successor.
constexpr const char* kTemporaryModel = "remesh";

// With head and end cleared, deleting the new mesh finds no entities in the list to free.
template <class List> void disown(List* list)
{
    if (!list)
        return;
    list->set_head(nullptr);
    list->set_end(nullptr);
}
} // namespace

RemeshScope::RemeshScope()
{
    // Visibility is recorded before the temporary model exists, so the destructor does not touch
    // that model after deleting it.
    for (GModel* m : GModel::list)
        visibility_.emplace_back(m, m->getVisibility());
    temporary_ = new GModel(kTemporaryModel);
}

RemeshScope::~RemeshScope()
{
    if (logging_)
        forward_gmsh_log(progress_);
    // The log is fetched before this call because it ends with the gmsh session. The temporary
    // model then lets go of the mesh and the shared entities before it is deleted, since neither
    // is its own to free.
    GModel::terminateGmsh();
    temporary_->currentMesh = nullptr;
    temporary_->clearEntitiesRef();
    delete temporary_;
    delete mesh_;
    for (const auto& [m, visible] : visibility_)
        m->setVisibility(visible);
}

void RemeshScope::start_gmsh()
{
    GModel::terminateGmsh();
    gridova_detail::gmsh_initialize();
    gridova_detail::gmsh_log_start();
    logging_ = true;
    gridova_detail::gmsh_add_model(kTemporaryModel);
}

UniMesh& RemeshScope::read_back(int dim, ISolverProgress* progress)
{
    progress_ = progress;
    // Cleared before forwarding, so the destructor does not forward the log again if a later step
    // throws.
    logging_ = false;
    forward_gmsh_log(progress);
    // Stored in the member before reading, so a throw below still leaves the mesh to the
    // destructor.
    mesh_ = new UniMesh(temporary_);
    temporary_->currentMesh = mesh_;
    if (mesh_->readMeshFromGmshModel(kTemporaryModel, -1, -1) != 0)
        throw std::runtime_error("the new mesh could not be read back from gmsh");
    if ((dim == 2 && mesh_->NbFaces() == 0) || (dim == 3 && mesh_->NbBlocks() == 0))
        throw std::runtime_error("gmsh made no element inside the part");
    gridova_detail::gmsh_finalize();
    return *mesh_;
}

void RemeshScope::hand_over()
{
    if (!mesh_)
        return;
    disown(mesh_->points);
    disown(mesh_->edges);
    disown(mesh_->facets);
    disown(mesh_->blocks);
}

mesh_Point* node_at(const UniMesh& mesh, int id)
{
    return id >= 0 && static_cast<std::size_t>(id) < mesh.point_map.size()
               ? mesh.point_map[static_cast<std::size_t>(id)]
               : nullptr;
}

void Replacements::redirect(mesh_Facet* f) const
{
    for (int i = 0; i < f->n_points; ++i)
        replace(f->points[i], nodes);
    for (int i = 0; i < f->n_edges; ++i)
        replace(f->edges[i], edges);
}

void Replacements::redirect(mesh_Edge* e) const
{
    replace(e->first, nodes);
    replace(e->second, nodes);
}

void Replacements::redirect_block(mesh_Entity* entity) const
{
    auto* b = static_cast<mesh_Block*>(entity);
    bool touched = false;
    for (int i = 0; i < b->n_points; ++i)
        if (const auto it = nodes.find(b->points[i]); it != nodes.end()) {
            b->points[i] = it->second;
            touched = true;
        }
    if (!touched)
        return;
    // Untouched blocks never get here, so the nodes of a replaced edge or facet must be in `nodes`
    // as well. Each edge is redirected before it is swapped, which gives an edge that stays its
    // new end nodes.
    for (int i = 0; b->edges && i < b->n_block_edges; ++i) {
        redirect(b->edges[i]);
        replace(b->edges[i], edges);
    }
    for (int i = 0; b->facets && i < b->n_block_facets; ++i) {
        redirect(b->facets[i]);
        replace(b->facets[i], facets);
    }
}

void move_registrations(UniMesh& mesh, const mesh_Point* p, mesh_Point* q,
                        const std::unordered_set<const GEntity*>& part)
{
    for (int i = 0; i < p->n_edges; ++i) {
        mesh_Edge* e = p->neighbor_edges[i];
        if (part.count(e->onWhat()))
            continue;
        // The edge may or may not have been redirected already, so either p or q can stand at this
        // end.
        mesh_Point* other = e->first == q || e->first == p ? e->second : e->first;
        mesh.points->neighbor_edge_insert(q, other, e);
    }
    for (int i = 0; i < p->n_facets; ++i) {
        mesh_Facet* f = p->neighbor_facets[i];
        if (part.count(f->onWhat()) || f->n_points < 3)
            continue;
        mesh_Point* x = f->points[1];
        mesh_Point* y = f->points[2];
        // The pair is passed with the lower id first: points with ids 7 and 4 go in as 4, 7. Only
        // the local pointers swap, not the facet's own order.
        if (y->id <= x->id)
            std::swap(x, y);
        mesh.points->neighbor_facet_insert(q, x, y, f);
    }
}

} // namespace shapel_detail
