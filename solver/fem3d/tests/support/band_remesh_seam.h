// A stand-in for the geometry library's remeshing of a rotor's air gap: the
// rotor of the cylinder meshes (write_cylinder_prbmsh) turns, and the gap's
// rings are meshed anew at the turned angle by writing the whole cylinder
// with its rotor rings turned by theta and the gap's middle ring by
// theta / 2, and taking the gap's elements out of it. The gap's boundary
// points keep the ids of the reordered mesh; its other points, edges and
// facets continue the numbering, as the geometry library's remesh does.
#pragma once

#include "mesh/detail/remesh_seam.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace voluna_test {

class BandRemeshSeam final : public voluna_mesh::RemeshSeam {
public:
    // write(path, theta) writes the cylinder with the rotor turned by theta
    // (files go to folder); gap: the gap's domain id.
    BandRemeshSeam(std::function<void(const std::string&, double)> write, std::string folder,
                   int gap);

    bool reassemble_region_last(Fem3d_Mesh& mesh, int tag, const std::string& path,
                                double file_scale) override;
    void rotate_regions(const std::vector<int>& tags, double angle, const double point[3],
                        const double axis[3]) override;
    void translate_regions(const std::vector<int>& tags, double dx, double dy, double dz) override;
    void translate_region_mesh(int tag, double a, double b, double c) override;
    bool remesh_region(int tag, const std::string& path, double file_scale) override;
    Fem3d_Mesh* convert_current_mesh() override;
    void drop_working_mesh() override;

    double theta = 0.0; // the rotor's angle
    int remeshes = 0;   // remesh_region calls
    int dropped = 0;    // drop_working_mesh calls
    int shift_ids = 0;  // added to the boundary ids of the next part (a faulty remesh)
    std::vector<std::string> calls;

private:
    std::function<void(const std::string&, double)> write_;
    std::string folder_;
    int gap_;
    // boundary point ids of the reordered mesh by the cylinder's node id
    std::map<int, int> boundary_ids_;
    double scaling_factor_ = 1.0;
    int last_point_ = 0, last_edge_ = 0, last_facet_ = 0;
    Fem3d_Mesh* part_ = nullptr; // made by remesh_region, handed over by convert_current_mesh
};

// The lists of the mesh with the closure of `domain`'s elements (their
// elements, points, edges and facets) moved last in their order, every id
// renumbered from 0 in list order.
void put_domain_closure_last(Fem3d_Mesh& mesh, int domain);

} // namespace voluna_test
