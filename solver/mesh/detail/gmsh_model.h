// The one seam to the gmsh library. Only gmsh_model.cpp includes gmsh.h.
// Two groups: the mesh library's reading of a model's entities, nodes and
// elements, where a gmsh error is false (with gmsh's message on standard
// output); and the geometry library's meshing calls, where a gmsh error
// leaves as std::runtime_error carrying gmsh's text. gmsh 4.8 cannot tell
// whether it is initialised, so the seam keeps that flag.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace gridova_detail {

struct GmshElements {
    std::vector<int> types;
    std::vector<std::vector<std::size_t>> element_tags;
    std::vector<std::vector<std::size_t>> node_tags;
};

bool gmsh_set_current(const std::string& name);
bool gmsh_entities(std::vector<std::pair<int, int>>& dim_tags, int dim);
// Nodes of (dim, tag) without boundary nodes, with parametric coordinates.
bool gmsh_nodes(std::vector<std::size_t>& tags, std::vector<double>& coords,
                std::vector<double>& parametric, int dim, int tag);
bool gmsh_dimension(int& dim);
bool gmsh_elements(GmshElements& out, int dim, int tag);

// Meshing calls. Initialising reads gmsh's configuration files and turns
// its terminal output off (its log reaches the host through gmsh_log_take).
bool gmsh_is_initialized();
void gmsh_initialize();
// Finalises only what gmsh_initialize started; harmless when called twice.
void gmsh_finalize();
void gmsh_add_model(const std::string& name);
void gmsh_open(const std::string& path);
void gmsh_write(const std::string& path);
// Imports the highest-dimensional entities of a TopoDS_Shape (by address)
// and synchronises the model.
void gmsh_import_occ_shape(const void* shape);
void gmsh_set_option(const std::string& name, double value);
void gmsh_set_size(int dim, int tag, double size);
void gmsh_set_periodic(int dim, const std::vector<int>& tags, const std::vector<int>& masters,
                       const std::vector<double>& transform);
void gmsh_transfinite_curve(int tag, int nodes);
void gmsh_transfinite_surface(int tag, const std::string& arrangement,
                              const std::vector<int>& corners);
void gmsh_transfinite_volume(int tag, const std::vector<int>& corners);
void gmsh_generate(int dim);
// Nodes of the current model, all entities.
std::size_t gmsh_node_count();
void gmsh_log_start();
// The lines logged since gmsh_log_start; logging stops.
std::vector<std::string> gmsh_log_take();
void gmsh_log_write(const std::string& message, const std::string& level);
// Discrete entities and the built-in kernel, for remeshing a part.
void gmsh_add_discrete_entity(int dim, int tag, const std::vector<int>& boundary);
void gmsh_set_coordinates(int tag, double x, double y, double z);
void gmsh_add_nodes(int dim, int tag, const std::vector<std::size_t>& node_tags,
                    const std::vector<double>& coords);
void gmsh_add_elements(int tag, int type, const std::vector<std::size_t>& element_tags,
                       const std::vector<std::size_t>& node_tags);
void gmsh_reclassify_nodes();
void gmsh_geo_curve_loop(const std::vector<int>& curves, int tag);
void gmsh_geo_plane_surface(const std::vector<int>& loops, int tag);
int gmsh_geo_surface_loop(const std::vector<int>& surfaces);
void gmsh_geo_volume(const std::vector<int>& loops, int tag);
void gmsh_geo_synchronize();

} // namespace gridova_detail
