// What a remesh step holds between its gmsh run and its stitching: the
// temporary model "remesh" (which shares the part's entities with the
// remeshed model) and the new mesh read into it, and the replacements of
// the old boundary entities by the new ones. Whatever way a step ends, the
// scope finalises gmsh, empties and deletes the temporary model (the
// registry, its current index and the models' visibility are as before)
// and frees the new mesh's entities unless they were handed over.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class ISolverProgress;
class UniMesh;
class mesh_Edge;
class mesh_Entity;
class mesh_Facet;
class mesh_Point;

inline namespace shapel {
class GEntity;
class GModel;
} // namespace shapel

namespace shapel_detail {

class RemeshScope {
public:
    RemeshScope();
    RemeshScope(const RemeshScope&) = delete;
    RemeshScope& operator=(const RemeshScope&) = delete;
    ~RemeshScope();

    GModel& model() { return *temporary_; }
    // Starts gmsh with the model "remesh" and its log.
    void start_gmsh();
    // After generate: hands gmsh's log over, reads its mesh into a new mesh
    // that becomes the temporary model's current mesh, finalises gmsh.
    // Throws std::runtime_error when the read-back fails or holds no element
    // of dimension dim.
    UniMesh& read_back(int dim, ISolverProgress* progress);
    // The new mesh's entities now belong to the remeshed model's mesh: its
    // lists are emptied without freeing them.
    void hand_over();

private:
    GModel* temporary_ = nullptr;
    UniMesh* mesh_ = nullptr;
    std::vector<std::pair<GModel*, char>> visibility_;
    bool logging_ = false;
    ISolverProgress* progress_ = nullptr;
};

// The new node at an old node's id in the new mesh, or null.
mesh_Point* node_at(const UniMesh& mesh, int id);

// Old boundary entity -> its replacement in the new mesh.
struct Replacements {
    std::unordered_map<const mesh_Point*, mesh_Point*> nodes;
    std::unordered_map<const mesh_Edge*, mesh_Edge*> edges;
    std::unordered_map<const mesh_Facet*, mesh_Facet*> facets;

    template <class T, class Map> static void replace(T*& p, const Map& map)
    {
        if (const auto it = map.find(p); it != map.end())
            p = it->second;
    }
    // Puts the replacements into an element that stays: its nodes, edges
    // and (for a block) facets, and an edge's end nodes.
    void redirect(mesh_Facet* f) const;
    void redirect(mesh_Edge* e) const;
    // Redirects the block only when one of its nodes is replaced.
    void redirect_block(mesh_Entity* block) const;
};

// Registers at q, in the new mesh's node list, the neighbour edges and
// facets of the old node p that stay (whose entity is not one of the
// part's), as p is about to go.
void move_registrations(UniMesh& mesh, const mesh_Point* p, mesh_Point* q,
                        const std::unordered_set<const GEntity*>& part);

} // namespace shapel_detail
