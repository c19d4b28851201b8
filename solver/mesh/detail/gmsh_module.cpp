// The gmsh module's one exported function: the table of gmsh_model.cpp's
// calls. The module is built with hidden symbols, so the table holds its
// own definitions, never the library's forwarding functions of the same
// names.
#include "detail/gmsh_calls.h"

extern "C" __attribute__((visibility("default"))) const gridova_detail::GmshCalls*
gridova_gmsh_calls()
{
    static const gridova_detail::GmshCalls calls{
#define GRIDOVA_GMSH_ENTRY(call) &gridova_detail::call,
        GRIDOVA_GMSH_CALLS(GRIDOVA_GMSH_ENTRY)
#undef GRIDOVA_GMSH_ENTRY
    };
    return &calls;
}
