// The model registry, construction and destruction, lookups by tag and
// removal of entities. The registry is process-wide and unguarded: models
// are used from the solving thread only.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"

#include <algorithm>
#include <cstdio>

// Keeps the list of models and, in each model, four sets of volumes, surfaces, curves and points
// ordered by tag. A model built from a name joins the list and deletes its entities when it dies;
// one that was copied or assigned to only borrows them, as sharesEntities_ records. Removal by tag
// looks the entity up and leaves it in place while an entity one dimension higher uses it.
// Removals only drop pointers from the sets; destroy is what frees the entities.
inline namespace shapel {

std::vector<GModel*> GModel::list;
// A position in list; -1 means that none was chosen, and current() then falls back on the newest
// model.
int GModel::_current = -1;
ISolverProgress* GModel::progbar_ = nullptr;

namespace {
constexpr const char* kCreatingModel = "No current model available: creating one";
constexpr const char* kDestroying = "Destroying model %s";

template <class Set> typename Set::value_type find_by_tag(const Set& set, int tag)
{
    // Finding by int relies on the set's comparator accepting a tag against a pointer, so no
    // temporary entity is needed for the search.
    const auto it = set.find(tag);
    return it == set.end() ? nullptr : *it;
}

// Takes p out of the set, searching by identity from the smallest tag up.
template <class Set> void erase_pointer(Set& set, const GEntity* p)
{
    // Addresses are compared, so a different entity with the same tag stays, and a p that is not
    // in the set changes nothing.
    for (auto it = set.begin(); it != set.end(); ++it)
        if (*it == p) {
            set.erase(it);
            return;
        }
}

template <class Set> void delete_all(Set& set)
{
    // The pointers dangle until clear(), which drops them without calling the comparator.
    for (auto* e : set)
        delete e;
    set.clear();
}
} // namespace

GModel::GModel(const std::string& name_) : name(name_)
{
    // Hides the registered models so that only the new one shows. _current is left alone, so an
    // earlier valid choice stays current.
    for (GModel* m : list)
        m->visible = 0;
    visible = 1;
    list.push_back(this);
}

// The copy does not join the list and borrows the source's entities, so they must outlive its use
// of them.
GModel::GModel(const GModel& other)
    : maxVertexNum(other.maxVertexNum), checkPointedMaxVertexNum(other.checkPointedMaxVertexNum),
      destroying(other.destroying), name(other.name), fileName(other.fileName),
      fileNames(other.fileNames), visible(other.visible), occInternals(other.occInternals),
      acisInternals(other.acisInternals), regions(other.regions), faces(other.faces),
      edges(other.edges), vertices(other.vertices), elementaryNames(other.elementaryNames),
      acisBody(other.acisBody), occShape(other.occShape), currentMesh(other.currentMesh),
      meshes(other.meshes), groups(other.groups), vertexMeshSizes(other.vertexMeshSizes),
      meshSizeMax(other.meshSizeMax), meshSizeMin(other.meshSizeMin),
      meshDirectory(other.meshDirectory), meshName(other.meshName), sharesEntities_(true)
{
}

GModel& GModel::operator=(const GModel& other)
{
    if (this == &other)
        return *this;
    // Entities this model owns are freed before its sets are overwritten, since nothing else here
    // would delete them. Borrowed ones are left to their owner.
    if (!sharesEntities_) {
        destroy(true);
        _deleteOCCInternals();
        _deleteACISInternals();
    }
    maxVertexNum = other.maxVertexNum;
    checkPointedMaxVertexNum = other.checkPointedMaxVertexNum;
    destroying = other.destroying;
    name = other.name;
    fileName = other.fileName;
    fileNames = other.fileNames;
    visible = other.visible;
    occInternals = other.occInternals;
    acisInternals = other.acisInternals;
    regions = other.regions;
    faces = other.faces;
    edges = other.edges;
    vertices = other.vertices;
    elementaryNames = other.elementaryNames;
    acisBody = other.acisBody;
    occShape = other.occShape;
    currentMesh = other.currentMesh;
    meshes = other.meshes;
    groups = other.groups;
    vertexMeshSizes = other.vertexMeshSizes;
    meshSizeMax = other.meshSizeMax;
    meshSizeMin = other.meshSizeMin;
    meshDirectory = other.meshDirectory;
    meshName = other.meshName;
    sharesEntities_ = true;
    return *this;
}

GModel::~GModel()
{
    const auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
    const bool anyVisible =
        std::any_of(list.begin(), list.end(), [](const GModel* m) { return m->visible != 0; });
    // Passes visibility on: if the dying model was the last visible one, the newest remaining
    // model is shown instead.
    if (visible && !anyVisible && !list.empty())
        list.back()->visible = 1;
    if (sharesEntities_)
        return;
    destroy(false);
    _deleteOCCInternals();
    _deleteACISInternals();
}

void GModel::destroy(bool keepName)
{
    // Printed first because the name may be cleared just below.
    std::printf(kDestroying, name.c_str());
    destroying = true;
    if (!keepName) {
        name.clear();
        fileNames.clear();
    }
    maxVertexNum = 0;
    checkPointedMaxVertexNum = 0;
    // Goes from volumes down to points, because a volume's destructor still reaches the surfaces
    // that it bounds.
    delete_all(regions);
    delete_all(faces);
    delete_all(edges);
    delete_all(vertices);
    _resetOCCInternals();
    destroying = false;
}

void GModel::deleteModels()
{
    // The destructor takes the model off the list, which is what ends this loop. Registered models
    // must therefore have been created with new.
    while (!list.empty())
        delete list.back();
    std::vector<GModel*>().swap(list);
}

GModel* GModel::current(int index)
{
    if (list.empty()) {
        std::printf("%s", kCreatingModel);
        // The pointer need not be kept, as the constructor registers the model.
        new GModel();
    }
    // The choice persists: after current(1), a call with a negative index still returns the second
    // model. With three models, a stored 5 is out of range and yields the newest.
    if (index >= 0)
        _current = index;
    if (_current < 0 || _current >= static_cast<int>(list.size()))
        return list.back();
    return list[static_cast<std::size_t>(_current)];
}

int GModel::setCurrent(GModel* m)
{
    // An unregistered model leaves the previous choice in force, and that index, possibly -1, is
    // returned.
    const auto it = std::find(list.begin(), list.end(), m);
    if (it != list.end())
        _current = static_cast<int>(it - list.begin());
    return _current;
}

GModel* GModel::findByName(const std::string& name_, const std::string& fileName_)
{
    // Searches from the newest model back, so the later of two equal matches wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->getName() == name_ && (fileName_.empty() || !(*it)->hasFileName(fileName_)))
            return *it;
    return nullptr;
}

void GModel::add(GRegion* r)
{
    // std::set keeps the entry it already has when tags are equal, so a second volume with the
    // same tag is not added. A tag must not change while its entity is in the set, or lookups
    // break.
    regions.insert(r);
}
void GModel::add(GFace* f)
{
    faces.insert(f);
}
void GModel::add(GEdge* e)
{
    edges.insert(e);
}
void GModel::add(GVertex* v)
{
    vertices.insert(v);
}

GRegion* GModel::getRegionByTag(int n) const
{
    return find_by_tag(regions, n);
}
GFace* GModel::getFaceByTag(int n) const
{
    return find_by_tag(faces, n);
}
GEdge* GModel::getEdgeByTag(int n) const
{
    return find_by_tag(edges, n);
}
GVertex* GModel::getVertexByTag(int n) const
{
    return find_by_tag(vertices, n);
}

GEntity* GModel::getEntityByTag(int dim, int n) const
{
    switch (dim) {
    case 0:
        return getVertexByTag(n);
    case 1:
        return getEdgeByTag(n);
    case 2:
        return getFaceByTag(n);
    case 3:
        return getRegionByTag(n);
    default:
        return nullptr;
    }
}

void GModel::remove(GRegion* r)
{
    erase_pointer(regions, r);
}
void GModel::remove(GFace* f)
{
    erase_pointer(faces, f);
}
void GModel::remove(GEdge* e)
{
    erase_pointer(edges, e);
}
void GModel::remove(GVertex* v)
{
    erase_pointer(vertices, v);
}

void GModel::remove(int dim, int tag, bool recursive)
{
    if (dim == 3) {
        GRegion* r = getRegionByTag(tag);
        if (!r)
            return;
        // The volume leaves the set before its surfaces are tried, otherwise it would count as
        // their user and block them. It is not deleted, so r stays usable below.
        remove(r);
        if (recursive)
            for (GFace* f : r->faces())
                remove(2, f->tag(), recursive);
    } else if (dim == 2) {
        GFace* f = getFaceByTag(tag);
        if (!f)
            return;
        // A surface shared by two volumes survives the recursive removal of one of them, and its
        // curves are then not visited either.
        for (GRegion* r : regions) {
            const std::vector<GFace*> used = r->faces();
            if (std::find(used.begin(), used.end(), f) != used.end())
                return;
        }
        remove(f);
        if (recursive) {
            const std::vector<GEdge*> curves = f->edges();
            for (GEdge* e : curves)
                remove(1, e->tag(), recursive);
        }
    } else if (dim == 1) {
        GEdge* e = getEdgeByTag(tag);
        if (!e)
            return;
        for (GFace* f : faces) {
            const std::vector<GEdge*>& used = f->edges();
            if (std::find(used.begin(), used.end(), e) != used.end())
                return;
        }
        remove(e);
        // A closed curve may give the same point twice; the second call finds no such tag and
        // returns. A missing end is skipped.
        if (recursive)
            for (GVertex* v : {e->getBeginVertex(), e->getEndVertex()})
                if (v)
                    remove(0, v->tag(), recursive);
    } else if (dim == 0) {
        GVertex* v = getVertexByTag(tag);
        if (!v)
            return;
        for (GEdge* e : edges)
            if (e->getBeginVertex() == v || e->getEndVertex() == v)
                return;
        remove(v);
    }
}

void GModel::remove(const std::vector<std::pair<int, int>>& dimTags, bool recursive)
{
    // The order of the pairs matters: if volume 1 uses surface 5, then (2, 5) before (3, 1) leaves
    // the surface in place, while the reverse order removes both.
    for (const auto& [dim, tag] : dimTags)
        remove(dim, tag, recursive);
}

void GModel::remove()
{
    // Forgets the entities without deleting them, unlike destroy.
    regions.clear();
    faces.clear();
    edges.clear();
    vertices.clear();
}

void GModel::clearEntitiesRef()
{
    remove();
    // Swapping with an empty temporary leaves each set freshly constructed.
    std::set<GRegion*, GEntityPtrLessThan>().swap(regions);
    std::set<GFace*, GEntityPtrLessThan>().swap(faces);
    std::set<GEdge*, GEntityPtrLessThan>().swap(edges);
    std::set<GVertex*, GEntityPtrLessThan>().swap(vertices);
}

} // namespace shapel
