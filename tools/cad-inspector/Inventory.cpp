// Inventory of a CAD shape. Numbering follows gmsh's binding of a loaded
// shape: every solid in explorer order (only faces when there is no solid,
// and so on down), and below each newly numbered entity its sub-shapes in
// explorer order, each numbered at its first visit with the next tag of its
// dimension. Shapes are the same entity when OpenCASCADE calls them the
// same (orientation ignored). Boxes are OpenCASCADE's, enlarged by the
// shapes' tolerances; measures and centroids are exact-geometry properties.
#include "Inventory.h"

#include "GmshTags.h"
#include "JsonFields.h"

#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sys/stat.h>

namespace ombrelix::inspector {

namespace {

using kor::Error;
using kor::json::Value;

// toJSON writes this string and fromJSON refuses any other, so a changed value makes documents
// written before unreadable.
constexpr const char* kFormat = "ombrelix-cad-topology-inventory-v1";
// These three tables are indexed by dimension, 0 for points to 3 for volumes, and must keep the
// same order. The first child key is empty because points have no children, and both its users
// skip dimension 0.
constexpr const char* kKeys[4] = {"points", "curves", "faces", "volumes"};
constexpr const char* kChildKeys[4] = {"", "points", "curves", "faces"};
const TopAbs_ShapeEnum kTypes[4] = {TopAbs_VERTEX, TopAbs_EDGE, TopAbs_FACE, TopAbs_SOLID};

// The dot must come after the last slash to count: "/a/Part.STEP" gives ".step", while "/a.b/part"
// gives an empty string because its dot belongs to the folder.
std::string lowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot);
    // tolower is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes, hence the cast.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The extension alone picks the reader. Anything that is not STEP or IGES, including a name
// without an extension, is tried as BREP.
kor::Result<TopoDS_Shape> readShape(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    TopoDS_Shape shape;
    if (ext == ".step" || ext == ".stp") {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
            return {{}, Error::make(path + ": not a readable STEP file")};
        // OneShape returns what TransferRoots has converted, so this call must come first. Several
        // roots come back together as one compound.
        reader.TransferRoots();
        shape = reader.OneShape();
    } else if (ext == ".iges" || ext == ".igs") {
        IGESControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
            return {{}, Error::make(path + ": not a readable IGES file")};
        reader.TransferRoots();
        shape = reader.OneShape();
    } else {
        BRep_Builder builder;
        if (!BRepTools::Read(shape, path.c_str(), builder))
            return {{}, Error::make(path + ": not a readable BREP file")};
    }
    // A reader can report success and still yield nothing, so the null shape is caught here,
    // before the numbering explores it.
    if (shape.IsNull())
        return {{}, Error::make(path + ": the file holds no shape")};
    return {shape, Error()};
}

// The tags of one model: index i of maps[d] is tag i.
struct Numbering {
    // Indices start at 1, so the extent of a map is also the highest tag of its dimension.
    TopTools_IndexedMapOfShape maps[4];

    // Numbers s and then, depth first, what lies below it. For a box, the solid gets 1, its first
    // face 1, and that face's edges 1 to 4 before the second face gets 2. An edge shared with a
    // later face is already in the map, so it keeps its first tag and is not walked again.
    void bind(int dim, const TopoDS_Shape& s)
    {
        if (maps[dim].Contains(s))
            return;
        maps[dim].Add(s);
        if (dim > 0)
            for (TopExp_Explorer e(s, kTypes[dim - 1]); e.More(); e.Next())
                bind(dim - 1, e.Current());
    }
    // Starts from the highest dimension that is present and stops there, because bind has by then
    // reached everything below. A loose face beside a solid is therefore not numbered.
    void bindModel(const TopoDS_Shape& shape)
    {
        for (int dim = 3; dim >= 0; --dim) {
            for (TopExp_Explorer e(shape, kTypes[dim]); e.More(); e.Next())
                bind(dim, e.Current());
            if (maps[dim].Extent() > 0)
                return;
        }
    }
};

std::array<double, 6> boxOf(const TopoDS_Shape& s, const std::array<double, 3>& fallback)
{
    Bnd_Box box;
    BRepBndLib::Add(s, box, true);
    // Bnd_Box::Get raises a failure on a void box, so a shape without extent gets a box of zero
    // size at the fallback point instead.
    if (box.IsVoid())
        return {fallback[0], fallback[1], fallback[2], fallback[0], fallback[1], fallback[2]};
    std::array<double, 6> b{};
    box.Get(b[0], b[1], b[2], b[3], b[4], b[5]);
    return b;
}

InventoryEntity entityOf(int dim, const TopoDS_Shape& s)
{
    InventoryEntity e;
    if (dim == 0) {
        const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(s));
        e.centroid = {p.X(), p.Y(), p.Z()};
        e.bounds = boxOf(s, e.centroid);
        return e;
    }
    GProp_GProps props;
    if (dim == 1)
        BRepGProp::LinearProperties(s, props);
    else if (dim == 2)
        BRepGProp::SurfaceProperties(s, props);
    else
        BRepGProp::VolumeProperties(s, props);
    // The mass is taken at unit density, so it is a length, an area or a volume according to the
    // dimension. Points return earlier and keep the initial measure.
    e.measure = props.Mass();
    const gp_Pnt c = props.CentreOfMass();
    e.centroid = {c.X(), c.Y(), c.Z()};
    // Without mass the centre of mass says nothing about the place, so the first vertex found
    // supplies it.
    if (e.measure == 0) // a degenerated edge: its vertex
        for (TopExp_Explorer v(s, TopAbs_VERTEX); v.More(); v.Next()) {
            const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(v.Current()));
            e.centroid = {p.X(), p.Y(), p.Z()};
            break;
        }
    // Comes last because the centroid serves as the fallback box and must already have its final
    // value.
    e.bounds = boxOf(s, e.centroid);
    return e;
}

Value numbers(const double* x, int n)
{
    Value a = Value::array();
    for (int i = 0; i < n; ++i)
        a.push_back(x[i]);
    return a;
}

// Reads a list that must have exactly n numbers. An error already held by f goes before the count,
// so a field that could not be read is not reported as one of the wrong length.
kor::Result<std::vector<double>> fixed(kor::json::Fields& f, const char* key, std::size_t n,
                                       const std::string& at)
{
    std::vector<double> v;
    f.numbers(key, v);
    if (!f.error() && v.size() != n)
        return {{}, Error::make(at + "." + key + ": expected " + std::to_string(n) + " numbers")};
    return {v, f.error()};
}

} // namespace

// Writes each list in its stored order. fromJSON accepts only ascending tags, which both the fresh
// numbering and the sort in retag provide.
Value Inventory::toJSON() const
{
    Value doc = Value::record();
    doc.set("format", kFormat);
    doc.set("model_dimension", modelDimension);
    doc.set("bounds", numbers(bounds.data(), 6));
    doc.set("diagonal", diagonal);
    Value all = Value::record();
    for (int dim = 0; dim < 4; ++dim) {
        Value list = Value::array();
        for (const InventoryEntity& e : entities[dim]) {
            Value x = Value::record();
            x.set("tag", static_cast<long long>(e.tag));
            x.set("bounds", numbers(e.bounds.data(), 6));
            x.set("centroid", numbers(e.centroid.data(), 3));
            x.set("measure", e.measure);
            if (dim > 0) {
                Value children = Value::array();
                for (const std::int64_t c : e.children)
                    children.push_back(static_cast<long long>(c));
                x.set(kChildKeys[dim], children);
            }
            list.push_back(x);
        }
        all.set(kKeys[dim], list);
    }
    doc.set("entities", all);
    return doc;
}

namespace {

// The backend's inventory of a model's native expansion: lists "points",
// "curves", "surfaces" and, in a 3-D model, the solids under "entities";
// each entry its "source_tag", "boundary_tags", "bounds", "centroid" and
// "measure". The box is that of every entity.
kor::Result<Inventory> nativeInventory(const Value& v)
{
    Inventory inv;
    kor::json::Fields f(v, "inventory");
    std::int64_t dimension = 0;
    f.integer("model_dimension", dimension);
    if (f.error())
        return {{}, f.error()};
    // Every value other than 3 is taken as a 2-D model.
    inv.modelDimension = dimension == 3 ? 3 : 2;
    // The box starts inside out, so the first entity replaces all six values and later ones can
    // only widen it.
    inv.bounds = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // In a 2-D model the null key makes the loop pass over the volumes, and their list stays
    // empty.
    const char* keys[4] = {"points", "curves", "surfaces",
                           inv.modelDimension == 3 ? "entities" : nullptr};
    for (int dim = 0; dim < 4; ++dim) {
        if (!keys[dim])
            continue;
        f.each(keys[dim], [&](const Value& item, const std::string& at) -> Error {
            kor::json::Fields x(item, at);
            InventoryEntity e;
            x.integer("source_tag", e.tag);
            x.number("measure", e.measure);
            if (dim > 0)
                x.integers("boundary_tags", e.children);
            const auto b = fixed(x, "bounds", 6, at);
            if (b.err)
                return b.err;
            const auto c = fixed(x, "centroid", 3, at);
            if (c.err)
                return c.err;
            std::copy(b.value.begin(), b.value.end(), e.bounds.begin());
            std::copy(c.value.begin(), c.value.end(), e.centroid.begin());
            // Strictly ascending tags rule out duplicates and let Inventory::find search by
            // halving.
            if (e.tag < 1 || (!inv.entities[dim].empty() && e.tag <= inv.entities[dim].back().tag))
                return Error::make(at + ": tags must be positive and ascending");
            for (int i = 0; i < 3; ++i) {
                inv.bounds[i] = std::min(inv.bounds[i], e.bounds[i]);
                inv.bounds[i + 3] = std::max(inv.bounds[i + 3], e.bounds[i + 3]);
            }
            inv.entities[dim].push_back(e);
            return Error();
        });
        if (f.error())
            return {{}, f.error()};
    }
    // Besides refusing a model without faces, this ensures that at least one entity has replaced
    // the infinite starting box before the diagonal is taken from it.
    if (inv.entities[2].empty())
        return {{}, Error::make("inventory: no surfaces")};
    // Nested because each call takes two lengths: extents of 3, 4 and 12 give 5 and then 13.
    inv.diagonal =
        std::hypot(std::hypot(inv.bounds[3] - inv.bounds[0], inv.bounds[4] - inv.bounds[1]),
                   inv.bounds[5] - inv.bounds[2]);
    return {std::move(inv), Error()};
}

} // namespace

kor::Result<Inventory> Inventory::fromJSON(const Value& v)
{
    // The native form is recognised by having "surfaces" and no "format". A document that names a
    // format goes through the check below, even if it also has "surfaces".
    if (v.is_object() && !v.find("format") && v.find("surfaces"))
        return nativeInventory(v);
    Inventory inv;
    kor::json::Fields f(v, "inventory");
    std::string format;
    f.text("format", format);
    // The format is judged only if the fields were read without error; otherwise that error is
    // returned through the bounds check below.
    if (!f.error() && format != kFormat)
        return {{}, Error::make("inventory: unsupported format \"" + format + "\"")};
    std::int64_t dimension = 0;
    f.integer("model_dimension", dimension);
    inv.modelDimension = static_cast<int>(dimension);
    f.number("diagonal", inv.diagonal);
    const auto bounds = fixed(f, "bounds", 6, "inventory");
    if (bounds.err)
        return {{}, bounds.err};
    std::copy(bounds.value.begin(), bounds.value.end(), inv.bounds.begin());
    const Value* entities = f.object("entities");
    if (f.error())
        return {{}, f.error()};
    const Value none;
    kor::json::Fields all(entities ? *entities : none, "inventory.entities");
    for (int dim = 0; dim < 4; ++dim)
        all.each(kKeys[dim], [&](const Value& item, const std::string& at) -> Error {
            kor::json::Fields x(item, at);
            InventoryEntity e;
            x.integer("tag", e.tag);
            x.number("measure", e.measure);
            if (dim > 0)
                x.integers(kChildKeys[dim], e.children);
            const auto b = fixed(x, "bounds", 6, at);
            if (b.err)
                return b.err;
            const auto c = fixed(x, "centroid", 3, at);
            if (c.err)
                return c.err;
            std::copy(b.value.begin(), b.value.end(), e.bounds.begin());
            std::copy(c.value.begin(), c.value.end(), e.centroid.begin());
            // The same order rule as for the native form, again needed by Inventory::find.
            if (e.tag < 1 || (!inv.entities[dim].empty() && e.tag <= inv.entities[dim].back().tag))
                return Error::make(at + ": tags must be positive and ascending");
            inv.entities[dim].push_back(e);
            return Error();
        });
    if (all.error())
        return {{}, all.error()};
    return {std::move(inv), Error()};
}

// The list must be sorted by tag. With tags 1, 3 and 7, a search for 4 stops at 7, which differs,
// so the result is null. The pointer refers into entities and is valid only while that list is
// unchanged; dim must be 0 to 3.
const InventoryEntity* Inventory::find(int dim, std::int64_t tag) const
{
    const auto& list = entities[static_cast<std::size_t>(dim)];
    const auto it =
        std::lower_bound(list.begin(), list.end(), tag,
                         [](const InventoryEntity& e, std::int64_t t) { return e.tag < t; });
    return it != list.end() && it->tag == tag ? &*it : nullptr;
}

namespace {

// The fresh numbering's entities with their fresh children, and each
// dimension's boxes and parents for the assignment of gmsh's tags.
struct FreshModel {
    // Both members run in step: index i of a dimension is fresh number i + 1 in the entities, the
    // boxes and the parents.
    std::array<std::vector<InventoryEntity>, 4> entities;
    std::array<FreshShapes, 4> shapes;
};

// Works in two passes: the first measures each shape and lists its children, the second turns
// those lists round into the parents that assignGmshTags compares.
FreshModel freshModel(const Numbering& n)
{
    FreshModel m;
    for (int dim = 0; dim < 4; ++dim) {
        // Sized ahead of the second pass, which indexes by child number. A shape with nothing
        // above it keeps an empty set.
        m.shapes[dim].parents.resize(static_cast<std::size_t>(n.maps[dim].Extent()));
        for (int i = 1; i <= n.maps[dim].Extent(); ++i) {
            InventoryEntity e = entityOf(dim, n.maps[dim](i));
            e.tag = i;
            if (dim > 0) {
                // The map drops repeats: the seam edge of a cylinder's side occurs twice in that
                // face but is listed once as its child.
                TopTools_IndexedMapOfShape below;
                for (TopExp_Explorer x(n.maps[dim](i), kTypes[dim - 1]); x.More(); x.Next())
                    below.Add(x.Current());
                // FindIndex cannot return 0 here, because bind walked the same sub-shapes with the
                // same explorer. The parent pass depends on this when it subtracts 1.
                for (int k = 1; k <= below.Extent(); ++k)
                    e.children.push_back(n.maps[dim - 1].FindIndex(below(k)));
            }
            m.shapes[dim].boxes.push_back(e.bounds);
            m.entities[dim].push_back(std::move(e));
        }
    }
    // Starts at 1 since points have no children, and volumes have no dimension above to supply
    // parents.
    for (int dim = 1; dim < 4; ++dim)
        for (const InventoryEntity& e : m.entities[dim])
            for (const std::int64_t c : e.children)
                m.shapes[dim - 1].parents[static_cast<std::size_t>(c - 1)].insert(e.tag);
    return m;
}

// Gives the entities gmsh's tags; those gmsh does not report are left out.
void retag(std::array<std::vector<InventoryEntity>, 4>& entities,
           const std::array<std::vector<std::int64_t>, 4>& tags)
{
    for (int dim = 3; dim >= 0; --dim) {
        std::vector<InventoryEntity> kept;
        for (InventoryEntity& e : entities[dim]) {
            // The entity still carries its fresh number here, which is what indexes tags. With
            // tags 5, 0 and 2, the first entity becomes 5, the second is left out and the third
            // becomes 2.
            const std::int64_t tag = tags[dim][static_cast<std::size_t>(e.tag - 1)];
            if (tag == 0)
                continue;
            std::vector<std::int64_t> children;
            // Children are also fresh numbers until now, and those without a gmsh tag are dropped
            // so that no list names an entity that is left out. Points have no children, so
            // tags[dim - 1] is not reached with dim 0.
            for (const std::int64_t c : e.children)
                if (const std::int64_t t = tags[dim - 1][static_cast<std::size_t>(c - 1)])
                    children.push_back(t);
            e.tag = tag;
            e.children = std::move(children);
            kept.push_back(std::move(e));
        }
        // gmsh's order need not follow the fresh one, so the list is sorted again for
        // Inventory::find and for reading back through fromJSON.
        std::sort(kept.begin(), kept.end(),
                  [](const InventoryEntity& a, const InventoryEntity& b) { return a.tag < b.tag; });
        entities[dim] = std::move(kept);
    }
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// Reads and numbers the shape, measures it, and swaps the fresh numbers for gmsh's tags if an
// entity report lies beside the file. Without a report the fresh numbers are the tags. A report
// that exists but cannot be read or matched is an error; there is no return to the fresh numbers.
kor::Result<Inventory> inventoryOf(const std::string& path)
{
    try {
        const auto shape = readShape(path);
        if (shape.err)
            return {{}, shape.err};
        Numbering n;
        n.bindModel(shape.value);
        FreshModel fresh = freshModel(n);
        Inventory inv;
        // The box is that of the whole shape, including parts that bindModel leaves unnumbered.
        inv.bounds = boxOf(shape.value, {0, 0, 0});
        const double dx = inv.bounds[3] - inv.bounds[0], dy = inv.bounds[4] - inv.bounds[1],
                     dz = inv.bounds[5] - inv.bounds[2];
        inv.diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (exists(path + kTagsSuffix)) {
            const auto report = readGmshEntityReport(path + kTagsSuffix);
            if (report.err)
                return {{}, report.err};
            // The report prints six significant digits: a coordinate is off by
            // at most 5e-6 of its size, and no coordinate is larger than the
            // model's largest one.
            double largest = inv.diagonal;
            for (const double b : inv.bounds)
                largest = std::max(largest, std::abs(b));
            // The tolerance is twice the rounding error described above: with a largest value of
            // 2000 the report can be off by 0.01 and 0.02 is allowed.
            const auto tags = assignGmshTags(fresh.shapes, report.value, 1e-5 * largest);
            if (tags.err)
                return {{}, Error::wrap(path + kTagsSuffix, tags.err)};
            retag(fresh.entities, tags.value);
        }
        inv.entities = std::move(fresh.entities);
        if (inv.entities[2].empty() && inv.entities[3].empty())
            return {{}, Error::make(path + ": the shape has no faces")};
        // Judged by the entities that remain after retagging, so one remaining solid makes the
        // model 3-D.
        inv.modelDimension = inv.entities[3].empty() ? 2 : 3;
        return {std::move(inv), Error()};
    } catch (const Standard_Failure& f) {
        // Turns OpenCASCADE's exceptions into the error result that callers check; exceptions of
        // other types pass through.
        return {{},
                Error::make(path + ": OpenCASCADE failure: " + std::string(f.GetMessageString()))};
    }
}

} // namespace ombrelix::inspector
