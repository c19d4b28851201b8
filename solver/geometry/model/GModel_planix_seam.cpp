// Planix's geometry seam over the current model: the reader's mesh from the
// model and the remeshing of a moving surface. Loading this library makes
// it Planix's default seam. Every status of the model, its writers and the
// conversions that is not 0 becomes yException2D (11, 25), so that no step
// is solved on a stale mesh.
#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GVertex.h"
#include "UniMesh.h"
#include "detail/numbered_from_zero.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "geo2d_Model.h"
#include "geometry_seam.h"
#include "yException2D.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kSeamType = 11;
constexpr int kSeamCode = 25; // as the remesh steps' own failures

void check(int status, const char* what, int tag = 0)
{
    if (status != 0)
        throw yException2D(kSeamType, kSeamCode,
                           "Geometry model: %s (surface %d) failed with status %d", what, tag,
                           status);
}

// The model the solver works on, which must have a current mesh.
GModel& meshed_model(const char* what)
{
    GModel* m = GModel::list.empty() ? nullptr : GModel::current(-1);
    if (!m || !m->currentMesh)
        throw yException2D(kSeamType, kSeamCode,
                           "Geometry model: %s needs a current mesh of the model", what);
    return *m;
}

void write_mesh(GModel& m, const std::string& path, double scale, int tag)
{
    check(m.writePrbmsh(path, scale, false), "writing the mesh file", tag);
    check(m.writeUNV(path + ".unv", scale), "writing the UNV mesh file", tag);
}

// The solver entities of the model mesh, relinked in the mesh's (new) order
// under its (new) ids. The solver's lists are put in that order in place:
// nothing is freed, so the boundary conditions, couplings and geometry twins
// the problem reader made keep pointing at live entities (rebuilding the
// lists would leave them on freed ones). False, with nothing changed, when
// the solver mesh is not the model mesh's twin entity for entity.
template <class Twin, class List, class Entity, class Link>
bool twins_in_order(List& list, Entity* head, Link link)
{
    std::set<Twin*> own;
    for (Twin* t = list.head; t; t = t->next)
        own.insert(t);
    int n = 0;
    std::set<Twin*> seen;
    for (Entity* e = head; e; e = e->next, ++n) {
        Twin* t = e->*link;
        if (!t || !own.count(t) || !seen.insert(t).second)
            return false;
    }
    return n == static_cast<int>(own.size()) && n == list.count;
}

template <class Twin, class List, class Entity, class Link>
void relink(List& list, Entity* head, Link link)
{
    Twin* last = nullptr;
    for (Entity* e = head; e; e = e->next) {
        Twin* t = e->*link;
        t->id = e->id;
        (last ? last->next : list.head) = t;
        last = t;
    }
    if (last)
        last->next = nullptr;
    list.tail = last;
}

bool reorder_twins(UniMesh& model_mesh, Fem2d_Mesh& mesh)
{
    if (!mesh.points || !mesh.edges || !mesh.triangles || !model_mesh.points || !model_mesh.edges ||
        !model_mesh.facets)
        return false;
    if (!twins_in_order<fem2d_Point>(*mesh.points, model_mesh.points->head_point,
                                     &mesh_Point::fem2d_point) ||
        !twins_in_order<fem2d_Edge>(*mesh.edges, model_mesh.edges->head_edge,
                                    &mesh_Edge::fem2d_edge) ||
        !twins_in_order<fem2d_Triangle>(*mesh.triangles, model_mesh.facets->head_facet,
                                        &mesh_Facet::fem2d_triangle))
        return false;
    relink<fem2d_Point>(*mesh.points, model_mesh.points->head_point, &mesh_Point::fem2d_point);
    relink<fem2d_Edge>(*mesh.edges, model_mesh.edges->head_edge, &mesh_Edge::fem2d_edge);
    relink<fem2d_Triangle>(*mesh.triangles, model_mesh.facets->head_facet,
                           &mesh_Facet::fem2d_triangle);
    return true;
}

class ShapelSeam final : public planix_mesh::GeometrySeam {
public:
    bool mesh_from_current_model(Fem2d_Mesh& mesh, geo2d_Model* geometry, double box[4]) override
    {
        GModel* m = GModel::list.empty() ? nullptr : GModel::current(-1);
        if (!m || !m->currentMesh)
            return false;
        // The twins fill the geometry model's own mesh; any other mesh is
        // converted alone.
        if (geometry && geometry->mesh == &mesh)
            check(m->setup_fem_model(geometry), "filling the 2-D geometry model");
        else
            check(m->currentMesh->setup_fem_mesh(&mesh), "converting the model's mesh");
        const SBoundingBox3d b = m->bounds(false);
        box[0] = b.min().x();
        box[1] = b.min().y();
        box[2] = b.max().x();
        box[3] = b.max().y();
        return true;
    }

    bool reassemble_face_last(Fem2d_Mesh& mesh, int tag, const std::string& path, double file_scale,
                              bool keep_current) override
    {
        GModel& m = meshed_model("reordering the mesh by surface");
        if (!keep_current)
            m.addMesh(m.currentMesh, false);
        GFace* face = m.getFaceByTag(tag);
        if (face) {
            face->setSelection(1, true);
            const int reordered = m.reassembleMesh({0, 1});
            const int renumbered = reordered == 0 ? m.rearrangeMeshIds() : 0;
            face->setSelection(0, true);
            check(reordered, "reordering the mesh", tag);
            check(renumbered, "renumbering the mesh", tag);
            if (!keep_current)
                write_mesh(m, path, file_scale, tag);
            if (!reorder_twins(*m.currentMesh, mesh))
                throw yException2D(kSeamType, kSeamCode,
                                   "Geometry model: the solver mesh is not the model's mesh "
                                   "(surface %d); it cannot "
                                   "be reordered for remeshing",
                                   tag);
        }
        if (!keep_current)
            m.addNewMesh(0, true);
        return face != nullptr;
    }

    void translate_faces(const std::vector<int>& tags, double dx, double dy) override
    {
        meshed_model("moving the surfaces of the moving parts").translate_faces(tags, dx, dy);
    }

    bool remesh_face(int tag, const std::string& path, double file_scale) override
    {
        GModel& m = meshed_model("remeshing a surface");
        GFace* face = m.getFaceByTag(tag);
        if (!face)
            return false;
        check(m.remeshFace(face), "remeshing", tag);
        // The part file numbers from 0; the part continues the mesh's ids.
        const shapel_detail::NumberedFromZero numbered(*m.currentMesh);
        write_mesh(m, path, file_scale, tag);
        return true;
    }

    Fem2d_Mesh* convert_current_mesh() override
    {
        GModel& m = meshed_model("converting the remeshed part");
        auto part = std::make_unique<Fem2d_Mesh>();
        check(m.currentMesh->setup_fem_mesh(part.get()), "converting the remeshed part");
        return part.release();
    }

    bool holds_model() override
    {
        const GModel* m = GModel::list.empty() ? nullptr : GModel::current(-1);
        return m && m->currentMesh;
    }

    void drop_working_mesh() override
    {
        GModel& m = meshed_model("dropping the working mesh");
        if (m.meshes.size() < 2 || m.meshes.back() != m.currentMesh)
            throw yException2D(kSeamType, kSeamCode, "Geometry model: no working mesh to drop");
        // After a step the working mesh's lists hold the remeshed part
        // alone; the rest of it lives in the entities. Relinked whole, it
        // is freed whole.
        m.setSelection(0);
        m.reassembleMesh({0});
        delete m.currentMesh;
        m.currentMesh = nullptr;
        m.meshes.pop_back();
        m.setCurrentMesh(0, true);
    }
};

ShapelSeam seam;

// Planix's default seam while this library is loaded.
struct Installer {
    Installer() { planix_mesh::set_default_geometry_seam(&seam); }
    ~Installer() { planix_mesh::set_default_geometry_seam(nullptr); }
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;
};

const Installer installer;

} // namespace
