// The one seam to the gmsh library: reading a model's entities, nodes and
// elements. Only gmsh_model.cpp includes gmsh.h. Every call reports a gmsh
// error as false (with gmsh's message on standard output) instead of letting
// its exception through. The library must be initialised by the caller.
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
bool gmsh_nodes(std::vector<std::size_t>& tags, std::vector<double>& coords, std::vector<double>& parametric, int dim,
                int tag);
bool gmsh_dimension(int& dim);
bool gmsh_elements(GmshElements& out, int dim, int tag);

}  // namespace gridova_detail
