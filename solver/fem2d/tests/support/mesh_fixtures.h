// In-memory meshes for the Planix tests: a mesh from coordinates and
// vertex triples, a structured rectangle, an annulus and a 45-degree
// sector, each with named boundary references on its outer edges and
// region numbers on its triangles (`domain_index`). The meshes are built the
// way the mesh readers build them: lists chained, edges from
// build_edge_list, panel counts and bounding box set.
//
// Regions: add_domains gives a mesh its domain list (ids, materials, names
// as given); set_domain_range renumbers a run of triangles; bind_domains
// links every triangle to its domain record. tag_edges puts a reference tag
// on the edges whose midpoint a predicate accepts (interfaces included),
// for the boundary-line and boundary-condition tests.
#pragma once

#include "Fem2d_Mesh.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class fem2d_Domain;
class fem2d_DomainList;
class fem_Material;
class fem2d_Edge;
class fem2d_Point;
class fem2d_Triangle;

namespace mesh_fixtures {

// Boundary references of the generated meshes.
enum RectangleSide { kBottom = 1, kRight = 2, kTop = 3, kLeft = 4 };
enum RingSide { kInner = 1, kOuter = 2, kStartRay = 3, kEndRay = 4 };

struct MeshSpec {
    std::vector<std::array<double, 2>> coordinates; // point i gets id i
    std::vector<std::array<int, 3>> triangles;      // vertex ids, kept in this order
    std::vector<int> regions;                       // region number per triangle (default 1)
};

// Builds the mesh of spec; boundary references are left at 0.
std::unique_ptr<Fem2d_Mesh> make_mesh(const MeshSpec& spec);

// [x0, x1] x [y0, y1] in nx by ny cells, each split along its rising
// diagonal; references kBottom, kRight, kTop, kLeft (corners take the later one).
std::unique_ptr<Fem2d_Mesh> make_rectangle(int nx, int ny, double x0 = 0.0, double y0 = 0.0,
                                           double x1 = 1.0, double y1 = 1.0);
// The same rectangle (ny even) whose upper half splits its cells along the
// falling diagonal: the mesh is its own mirror image about mid-height.
std::unique_ptr<Fem2d_Mesh> make_mirrored_rectangle(int nx, int ny, double x0 = 0.0,
                                                    double y0 = 0.0, double x1 = 1.0,
                                                    double y1 = 1.0);

// Ring r_in <= r <= r_out about the origin: n_radial layers of n_angular
// cells; references kInner, kOuter.
std::unique_ptr<Fem2d_Mesh> make_annulus(int n_radial, int n_angular, double r_in, double r_out);

// The part 0 <= theta <= angle of the ring; references kInner, kOuter,
// kStartRay (theta = 0), kEndRay (theta = angle).
std::unique_ptr<Fem2d_Mesh> make_sector(int n_radial, int n_angular, double r_in, double r_out,
                                        double angle = 0.7853981633974483);

// Look-ups by id (null when absent) and plain counts.
fem2d_Point* point_by_id(const Fem2d_Mesh& mesh, int id);
fem2d_Triangle* triangle_by_id(const Fem2d_Mesh& mesh, int id);
fem2d_Edge* edge_between(const Fem2d_Mesh& mesh, int point_a, int point_b);
std::vector<fem2d_Edge*> edges_with_reference(const Fem2d_Mesh& mesh, int reference);

struct DomainSpec {
    DomainSpec(int id_, fem_Material* material_ = nullptr, std::string name_ = {})
        : id(id_), material(material_), name(std::move(name_))
    {
    }
    int id;
    fem_Material* material; // not owned
    std::string name;       // empty: no name
};

// Replaces the mesh's domain list by new domains in the order given (list
// head, tail and count set, chained with link_next). Returns the list.
fem2d_DomainList* add_domains(Fem2d_Mesh& mesh, const std::vector<DomainSpec>& domains);
// Domain number domain_id for the triangles with ids first..last.
void set_domain_range(Fem2d_Mesh& mesh, int first, int last, int domain_id);
// Every triangle's `domain` := the first domain of the list with its
// number; throws std::out_of_range when there is none.
void bind_domains(Fem2d_Mesh& mesh);
// Reference `tag` on every edge whose midpoint passes on_line (only edges of
// the outer boundary when boundary_only); returns how many were tagged.
int tag_edges(Fem2d_Mesh& mesh, const std::function<bool(double, double)>& on_line, int tag,
              bool boundary_only = false);

// Nulls the mesh lists' views of solution arrays (nodal, edge and edge
// source, real and imaginary) before the records that own them go: a
// fixture holding solution records calls it in its destructor.
void detach_solution_arrays(Fem2d_Mesh& mesh);

} // namespace mesh_fixtures
