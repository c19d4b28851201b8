// The table through which the mesh library reaches gmsh_model.cpp's calls.
// gmsh and the libraries only it needs (some seventy: OpenCASCADE's data
// exchange, X11, OpenGL, FLTK, image codecs) live in a module of their own,
// libgridova_gmsh.so, which the library loads on the first call that needs
// it (gmsh_seam.cpp): a solver process that neither meshes nor reads a gmsh
// model never maps them, and under mpirun neither does any rank.
#pragma once

#include "detail/gmsh_model.h"

// Every call of gmsh_model.h, in its order.
#define GRIDOVA_GMSH_CALLS(X)                                                                      \
    X(gmsh_set_current)                                                                            \
    X(gmsh_entities)                                                                               \
    X(gmsh_nodes)                                                                                  \
    X(gmsh_dimension)                                                                              \
    X(gmsh_elements)                                                                               \
    X(gmsh_is_initialized)                                                                         \
    X(gmsh_initialize)                                                                             \
    X(gmsh_finalize)                                                                               \
    X(gmsh_add_model)                                                                              \
    X(gmsh_open)                                                                                   \
    X(gmsh_write)                                                                                  \
    X(gmsh_import_occ_shape)                                                                       \
    X(gmsh_set_option)                                                                             \
    X(gmsh_set_size)                                                                               \
    X(gmsh_set_periodic)                                                                           \
    X(gmsh_transfinite_curve)                                                                      \
    X(gmsh_transfinite_surface)                                                                    \
    X(gmsh_transfinite_volume)                                                                     \
    X(gmsh_generate)                                                                               \
    X(gmsh_node_count)                                                                             \
    X(gmsh_log_start)                                                                              \
    X(gmsh_log_take)                                                                               \
    X(gmsh_log_write)                                                                              \
    X(gmsh_add_discrete_entity)                                                                    \
    X(gmsh_set_coordinates)                                                                        \
    X(gmsh_add_nodes)                                                                              \
    X(gmsh_add_elements)                                                                           \
    X(gmsh_reclassify_nodes)                                                                       \
    X(gmsh_geo_curve_loop)                                                                         \
    X(gmsh_geo_plane_surface)                                                                      \
    X(gmsh_geo_surface_loop)                                                                       \
    X(gmsh_geo_volume)                                                                             \
    X(gmsh_geo_synchronize)

namespace gridova_detail {

// One pointer per call, named after it, of its own type.
struct GmshCalls {
#define GRIDOVA_GMSH_SLOT(call) decltype(&gridova_detail::call) call;
    GRIDOVA_GMSH_CALLS(GRIDOVA_GMSH_SLOT)
#undef GRIDOVA_GMSH_SLOT
};

// The module's file, beside the library's, and its one exported function,
// extern "C" const GmshCalls* gridova_gmsh_calls().
inline constexpr const char* kGmshModule = "libgridova_gmsh.so";
inline constexpr const char* kGmshCallsSymbol = "gridova_gmsh_calls";

} // namespace gridova_detail
