// The mesh library's side of the gmsh seam: each call of gmsh_model.h goes
// through the loaded_calls of the gmsh module, loaded beside this library on the
// first call that needs gmsh. Asking whether gmsh is initialised, finalising
// it and taking its log need no gmsh when the module is not loaded yet.
#include "detail/gmsh_calls.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace gridova_detail {

namespace {

// Forwards each gmsh call through a table of function pointers obtained from a separately loaded
// module. The first call that needs the table loads the module under a mutex and publishes the
// pointer here; later calls find it with one atomic read. Reading calls turn a failed load into
// false, while meshing calls let it out as std::runtime_error. The module is not unloaded here, so
// a published table stays usable.
std::atomic<const GmshCalls*> loaded_calls{nullptr};
// Held only while the table is being looked for and loaded, not during the gmsh calls themselves,
// which get no locking from this code.
std::mutex loading_module;

// The folder of this library's file, with its slash.
std::string gridova_folder()
{
    Dl_info info{};
    // dladdr finds the file that contains the given address, so taking this function's own address
    // yields the library it was linked into.
    if (dladdr(reinterpret_cast<const void*>(&gridova_folder), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    // For /usr/lib/libmesh.so the last slash is at index 8 and the first 9 characters, /usr/lib/,
    // are returned. A name without a slash gives an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// With an empty folder the path is the bare module name, and dlopen then goes through the system's
// usual search for libraries.
const GmshCalls* load_module()
{
    const std::string path = gridova_folder() + kGmshModule;
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
    // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded afterwards.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror may return null, and joining a null pointer to a string is undefined, hence the
        // fallback text below.
        const char* why = dlerror();
        throw std::runtime_error("gmsh module " + path + ": " + (why ? why : "cannot be loaded"));
    }
    using Get = const GmshCalls* (*)();
    const auto get = reinterpret_cast<Get>(dlsym(module, kGmshCallsSymbol));
    // A missing symbol and a null table both end up as null and share the error below.
    const GmshCalls* calls = get ? get() : nullptr;
    if (calls == nullptr)
        throw std::runtime_error("gmsh module " + path + ": no " + kGmshCallsSymbol);
    return calls;
}

// The loaded_calls, loading_module the module (its failure as std::runtime_error).
const GmshCalls& module_calls()
{
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // table filled in.
    if (const GmshCalls* t = loaded_calls.load(std::memory_order_acquire))
        return *t;
    const std::lock_guard<std::mutex> lock(loading_module);
    // Looked up again under the lock, since another thread may have finished loading while this
    // one waited.
    if (const GmshCalls* t = loaded_calls.load(std::memory_order_acquire))
        return *t;
    // If loading throws, the lock is released and the pointer stays null, so the next call tries
    // again.
    const GmshCalls* t = load_module();
    loaded_calls.store(t, std::memory_order_release);
    return *t;
}

// The loaded_calls for a reading call, whose failure is false with the reason on
// standard output; null when the module cannot be loaded.
const GmshCalls* reading_calls(const char* what)
{
    try {
        // Only a failure to load is caught here; errors inside gmsh are handled on the module's
        // side by the call itself.
        return &module_calls();
    } catch (const std::exception& e) {
        std::printf("gmsh: %s failed: %s\n", what, e.what());
    }
    return nullptr;
}

} // namespace

bool gmsh_set_current(const std::string& name)
{
    const GmshCalls* c = reading_calls("model::setCurrent");
    // With no table the right side is not evaluated, so the result is false without gmsh being
    // touched. The other reading calls work alike.
    return c && c->gmsh_set_current(name);
}

bool gmsh_entities(std::vector<std::pair<int, int>>& dim_tags, int dim)
{
    const GmshCalls* c = reading_calls("model::getEntities");
    return c && c->gmsh_entities(dim_tags, dim);
}

bool gmsh_nodes(std::vector<std::size_t>& tags, std::vector<double>& coords,
                std::vector<double>& parametric, int dim, int tag)
{
    const GmshCalls* c = reading_calls("model::mesh::getNodes");
    return c && c->gmsh_nodes(tags, coords, parametric, dim, tag);
}

bool gmsh_dimension(int& dim)
{
    const GmshCalls* c = reading_calls("model::getDimension");
    return c && c->gmsh_dimension(dim);
}

bool gmsh_elements(GmshElements& out, int dim, int tag)
{
    const GmshCalls* c = reading_calls("model::mesh::getElements");
    return c && c->gmsh_elements(out, dim, tag);
}

bool gmsh_is_initialized()
{
    // Reads the pointer directly rather than through module_calls, so merely asking cannot load
    // the module or throw for lack of it.
    const GmshCalls* t = loaded_calls.load(std::memory_order_acquire);
    return t && t->gmsh_is_initialized();
}

void gmsh_initialize()
{
    // Usually where a meshing run loads the module; a load failure reaches the caller as an
    // exception before gmsh has started.
    module_calls().gmsh_initialize();
}

void gmsh_finalize()
{
    // Without a table nothing was initialised through this seam, so there is nothing to stop.
    if (const GmshCalls* t = loaded_calls.load(std::memory_order_acquire))
        t->gmsh_finalize();
}

void gmsh_add_model(const std::string& name)
{
    module_calls().gmsh_add_model(name);
}
void gmsh_open(const std::string& path)
{
    module_calls().gmsh_open(path);
}
void gmsh_write(const std::string& path)
{
    module_calls().gmsh_write(path);
}
void gmsh_import_occ_shape(const void* shape)
{
    // The shape crosses as an untyped address, which spares this side any OpenCASCADE header.
    module_calls().gmsh_import_occ_shape(shape);
}
void gmsh_set_option(const std::string& name, double value)
{
    module_calls().gmsh_set_option(name, value);
}
void gmsh_set_size(int dim, int tag, double size)
{
    module_calls().gmsh_set_size(dim, tag, size);
}

void gmsh_set_periodic(int dim, const std::vector<int>& tags, const std::vector<int>& masters,
                       const std::vector<double>& transform)
{
    module_calls().gmsh_set_periodic(dim, tags, masters, transform);
}

void gmsh_transfinite_curve(int tag, int nodes)
{
    module_calls().gmsh_transfinite_curve(tag, nodes);
}

void gmsh_transfinite_surface(int tag, const std::string& arrangement,
                              const std::vector<int>& corners)
{
    module_calls().gmsh_transfinite_surface(tag, arrangement, corners);
}

void gmsh_transfinite_volume(int tag, const std::vector<int>& corners)
{
    module_calls().gmsh_transfinite_volume(tag, corners);
}
void gmsh_generate(int dim)
{
    module_calls().gmsh_generate(dim);
}
std::size_t gmsh_node_count()
{
    return module_calls().gmsh_node_count();
}
void gmsh_log_start()
{
    module_calls().gmsh_log_start();
}

std::vector<std::string> gmsh_log_take()
{
    const GmshCalls* t = loaded_calls.load(std::memory_order_acquire);
    // An unloaded module yields an empty list, the same result as a log without lines.
    return t ? t->gmsh_log_take() : std::vector<std::string>{};
}

void gmsh_log_write(const std::string& message, const std::string& level)
{
    module_calls().gmsh_log_write(message, level);
}

void gmsh_add_discrete_entity(int dim, int tag, const std::vector<int>& boundary)
{
    module_calls().gmsh_add_discrete_entity(dim, tag, boundary);
}

void gmsh_set_coordinates(int tag, double x, double y, double z)
{
    module_calls().gmsh_set_coordinates(tag, x, y, z);
}

void gmsh_add_nodes(int dim, int tag, const std::vector<std::size_t>& node_tags,
                    const std::vector<double>& coords)
{
    module_calls().gmsh_add_nodes(dim, tag, node_tags, coords);
}

void gmsh_add_elements(int tag, int type, const std::vector<std::size_t>& element_tags,
                       const std::vector<std::size_t>& node_tags)
{
    module_calls().gmsh_add_elements(tag, type, element_tags, node_tags);
}

void gmsh_reclassify_nodes()
{
    module_calls().gmsh_reclassify_nodes();
}
void gmsh_geo_curve_loop(const std::vector<int>& curves, int tag)
{
    module_calls().gmsh_geo_curve_loop(curves, tag);
}
void gmsh_geo_plane_surface(const std::vector<int>& loops, int tag)
{
    module_calls().gmsh_geo_plane_surface(loops, tag);
}
int gmsh_geo_surface_loop(const std::vector<int>& surfaces)
{
    // The tag chosen by gmsh comes back through the table and is passed on unchanged.
    return module_calls().gmsh_geo_surface_loop(surfaces);
}
void gmsh_geo_volume(const std::vector<int>& loops, int tag)
{
    module_calls().gmsh_geo_volume(loops, tag);
}
void gmsh_geo_synchronize()
{
    module_calls().gmsh_geo_synchronize();
}

} // namespace gridova_detail
