// The gmsh calls of the mesh library (the only unit that includes gmsh.h).
#include "detail/gmsh_model.h"

#include <gmsh.h>

#include <cstdio>
#include <exception>

namespace gridova_detail {

namespace {
constexpr const char* kGmshFailed = "gmsh: %s failed: %s\n";

template <class F>
bool guarded(const char* what, F call)
{
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        std::printf(kGmshFailed, what, e.what());
    } catch (const std::string& e) {
        std::printf(kGmshFailed, what, e.c_str());
    } catch (...) {
        std::printf(kGmshFailed, what, "unknown error");
    }
    return false;
}
}  // namespace

bool gmsh_set_current(const std::string& name)
{
    return guarded("model::setCurrent", [&] { gmsh::model::setCurrent(name); });
}

bool gmsh_entities(std::vector<std::pair<int, int>>& dim_tags, int dim)
{
    return guarded("model::getEntities", [&] { gmsh::model::getEntities(dim_tags, dim); });
}

bool gmsh_nodes(std::vector<std::size_t>& tags, std::vector<double>& coords, std::vector<double>& parametric, int dim,
                int tag)
{
    return guarded("model::mesh::getNodes",
                   [&] { gmsh::model::mesh::getNodes(tags, coords, parametric, dim, tag, false, true); });
}

bool gmsh_dimension(int& dim)
{
    return guarded("model::getDimension", [&] { dim = gmsh::model::getDimension(); });
}

bool gmsh_elements(GmshElements& out, int dim, int tag)
{
    return guarded("model::mesh::getElements",
                   [&] { gmsh::model::mesh::getElements(out.types, out.element_tags, out.node_tags, dim, tag); });
}

}  // namespace gridova_detail
