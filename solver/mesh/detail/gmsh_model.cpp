// The gmsh calls of the mesh library (the only unit that includes gmsh.h).
#include "detail/gmsh_model.h"

#include <gmsh.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace gridova_detail {

namespace {
// Wraps gmsh's C++ API in plain functions that follow two error policies. Calls that read a model
// go through guarded, which prints the failure and returns false; the meshing calls go through
// raising, which rethrows the failure under the name of the gmsh call. The functions share gmsh's
// own global state, chiefly its current model, so the order of calls matters: initialise first,
// add or open a model, then build, mesh and read it.
constexpr const char* kGmshFailed = "gmsh: %s failed: %s\n";

// Turns whatever the call throws into false, so no exception reaches the caller. The outputs are
// filled by the call itself, so they mean something only when the result is true.
template <class F> bool guarded(const char* what, F call)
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

// True from a successful gmsh::initialize until gmsh_finalize begins; it knows nothing of an
// initialisation done outside these functions.
bool initialized = false;

// Runs a meshing call; gmsh's errors (thrown as text) leave as
// std::runtime_error naming the call.
template <class F> auto raising(const char* what, F call) -> decltype(call())
{
    try {
        // Also valid for calls returning void, so one template serves both the actions and the
        // queries such as gmsh_node_count.
        return call();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(what) + ": " + e.what());
    } catch (const std::string& e) {
        throw std::runtime_error(std::string(what) + ": " + e);
    } catch (...) {
        throw std::runtime_error(std::string(what) + ": unknown gmsh error");
    }
}
} // namespace

bool gmsh_set_current(const std::string& name)
{
    return guarded("model::setCurrent", [&] { gmsh::model::setCurrent(name); });
}

bool gmsh_entities(std::vector<std::pair<int, int>>& dim_tags, int dim)
{
    return guarded("model::getEntities", [&] { gmsh::model::getEntities(dim_tags, dim); });
}

bool gmsh_nodes(std::vector<std::size_t>& tags, std::vector<double>& coords,
                std::vector<double>& parametric, int dim, int tag)
{
    return guarded("model::mesh::getNodes", [&] {
        // The last two arguments leave out nodes on the entity's boundary and ask for parametric
        // coordinates.
        gmsh::model::mesh::getNodes(tags, coords, parametric, dim, tag, false, true);
    });
}

bool gmsh_dimension(int& dim)
{
    return guarded("model::getDimension", [&] { dim = gmsh::model::getDimension(); });
}

bool gmsh_elements(GmshElements& out, int dim, int tag)
{
    return guarded("model::mesh::getElements", [&] {
        gmsh::model::mesh::getElements(out.types, out.element_tags, out.node_tags, dim, tag);
    });
}

bool gmsh_is_initialized()
{
    return initialized;
}

void gmsh_initialize()
{
    raising("initialize", [] {
        // No command line is passed on, hence the zero count and null arguments.
        gmsh::initialize(0, nullptr, true);
        // Set before the option call: should that one throw, gmsh is already running and
        // gmsh_finalize must still be able to stop it.
        initialized = true;
        gmsh::option::setNumber("General.Terminal", 0);
    });
}

void gmsh_finalize()
{
    if (!initialized)
        return;
    // Cleared first, so a finalize that throws is not attempted again by the next call.
    initialized = false;
    raising("finalize", [] { gmsh::finalize(); });
}

void gmsh_add_model(const std::string& name)
{
    raising("model::add", [&] { gmsh::model::add(name); });
}

void gmsh_open(const std::string& path)
{
    raising("open", [&] { gmsh::open(path); });
}

void gmsh_write(const std::string& path)
{
    raising("write", [&] { gmsh::write(path); });
}

void gmsh_import_occ_shape(const void* shape)
{
    raising("model::occ::importShapesNativePointer", [&] {
        gmsh::vectorpair dim_tags;
        gmsh::model::occ::importShapesNativePointer(shape, dim_tags, true);
        // Shapes imported into the OpenCASCADE kernel are not visible to the model, and so cannot
        // be meshed, until this call.
        gmsh::model::occ::synchronize();
    });
}

void gmsh_set_option(const std::string& name, double value)
{
    raising("option::setNumber", [&] { gmsh::option::setNumber(name, value); });
}

void gmsh_set_size(int dim, int tag, double size)
{
    raising("model::mesh::setSize", [&] { gmsh::model::mesh::setSize({{dim, tag}}, size); });
}

void gmsh_set_periodic(int dim, const std::vector<int>& tags, const std::vector<int>& masters,
                       const std::vector<double>& transform)
{
    // The two lists are paired by position: tags[i] takes its mesh from masters[i] through the
    // affine transform.
    raising("model::mesh::setPeriodic",
            [&] { gmsh::model::mesh::setPeriodic(dim, tags, masters, transform); });
}

void gmsh_transfinite_curve(int tag, int nodes)
{
    // The node count includes both ends and a progression of 1.0 spaces them evenly: 5 nodes give
    // 4 equal segments.
    raising("model::mesh::setTransfiniteCurve",
            [&] { gmsh::model::mesh::setTransfiniteCurve(tag, nodes, "Progression", 1.0); });
}

void gmsh_transfinite_surface(int tag, const std::string& arrangement,
                              const std::vector<int>& corners)
{
    raising("model::mesh::setTransfiniteSurface",
            [&] { gmsh::model::mesh::setTransfiniteSurface(tag, arrangement, corners); });
}

void gmsh_transfinite_volume(int tag, const std::vector<int>& corners)
{
    raising("model::mesh::setTransfiniteVolume",
            [&] { gmsh::model::mesh::setTransfiniteVolume(tag, corners); });
}

// gmsh meshes inside OpenMP regions, out of which its errors cannot be
// thrown (the process would end): generation runs with gmsh's errors
// logged, and a new last error afterwards is the failure.
void gmsh_generate(int dim)
{
    raising("model::mesh::generate", [&] {
        std::string before, after;
        // The last error outlives the call that caused it. Without this snapshot, an old message
        // would be taken for a failure of this generation.
        gmsh::logger::getLastError(before);
        double abort_on_error = 0.0;
        gmsh::option::getNumber("General.AbortOnError", abort_on_error);
        gmsh::option::setNumber("General.AbortOnError", 0);
        gmsh::model::mesh::generate(dim);
        // The previous setting comes back before the check below can throw, so later calls report
        // their errors as they did before.
        gmsh::option::setNumber("General.AbortOnError", abort_on_error);
        gmsh::logger::getLastError(after);
        // Thrown inside raising, so it is caught there and leaves with the name of the generate
        // call in front of its text.
        if (!after.empty() && after != before)
            throw std::runtime_error(after);
    });
}

std::size_t gmsh_node_count()
{
    return raising("model::mesh::getNodes", [] {
        std::vector<std::size_t> tags;
        std::vector<double> coords, parametric;
        // Dimension -1 and tag -1 select the whole model; parametric coordinates are not requested
        // because only the number of tags is used.
        gmsh::model::mesh::getNodes(tags, coords, parametric, -1, -1, false, false);
        return tags.size();
    });
}

void gmsh_log_start()
{
    raising("logger::start", [] { gmsh::logger::start(); });
}

std::vector<std::string> gmsh_log_take()
{
    return raising("logger::get", [] {
        std::vector<std::string> lines;
        // The lines are fetched while the logger is still running, then logging is stopped.
        gmsh::logger::get(lines);
        gmsh::logger::stop();
        return lines;
    });
}

void gmsh_log_write(const std::string& message, const std::string& level)
{
    raising("logger::write", [&] { gmsh::logger::write(message, level); });
}

void gmsh_add_discrete_entity(int dim, int tag, const std::vector<int>& boundary)
{
    raising("model::addDiscreteEntity",
            [&] { gmsh::model::addDiscreteEntity(dim, tag, boundary); });
}

void gmsh_set_coordinates(int tag, double x, double y, double z)
{
    raising("model::setCoordinates", [&] { gmsh::model::setCoordinates(tag, x, y, z); });
}

void gmsh_add_nodes(int dim, int tag, const std::vector<std::size_t>& node_tags,
                    const std::vector<double>& coords)
{
    // Coordinates come as x, y, z for each node tag in turn, so 2 tags need 6 values. No
    // parametric coordinates are given.
    raising("model::mesh::addNodes",
            [&] { gmsh::model::mesh::addNodes(dim, tag, node_tags, coords, {}); });
}

void gmsh_add_elements(int tag, int type, const std::vector<std::size_t>& element_tags,
                       const std::vector<std::size_t>& node_tags)
{
    raising("model::mesh::addElementsByType",
            [&] { gmsh::model::mesh::addElementsByType(tag, type, element_tags, node_tags); });
}

void gmsh_reclassify_nodes()
{
    // Works from the elements to decide which entity each node belongs to, so the elements must
    // have been added first.
    raising("model::mesh::reclassifyNodes", [] { gmsh::model::mesh::reclassifyNodes(); });
}

void gmsh_geo_curve_loop(const std::vector<int>& curves, int tag)
{
    // The false turns off reorientation: the curves must already form a closed loop, with a
    // negative tag for one run backwards.
    raising("model::geo::addCurveLoop",
            [&] { gmsh::model::geo::addCurveLoop(curves, tag, false); });
}

void gmsh_geo_plane_surface(const std::vector<int>& loops, int tag)
{
    raising("model::geo::addPlaneSurface", [&] { gmsh::model::geo::addPlaneSurface(loops, tag); });
}

int gmsh_geo_surface_loop(const std::vector<int>& surfaces)
{
    // Tag -1 lets gmsh choose a free tag, and the returned value is what gmsh_geo_volume needs in
    // its list of loops.
    return raising("model::geo::addSurfaceLoop",
                   [&] { return gmsh::model::geo::addSurfaceLoop(surfaces, -1); });
}

void gmsh_geo_volume(const std::vector<int>& loops, int tag)
{
    raising("model::geo::addVolume", [&] { gmsh::model::geo::addVolume(loops, tag); });
}

void gmsh_geo_synchronize()
{
    // Loops, surfaces and volumes made by the gmsh_geo calls enter the model only here, so it has
    // to run before meshing them.
    raising("model::geo::synchronize", [] { gmsh::model::geo::synchronize(); });
}

} // namespace gridova_detail
