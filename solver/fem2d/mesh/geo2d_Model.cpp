// The 2-D geometry model: tag-indexed tables that own their entities. A copy
// duplicates the entities and points the links between them (vertex edges,
// edge ends and faces, face edges and loops) at the duplicates, so that two
// models never delete the same entity.
#include "geo2d_Model.h"

#include "geo2d_Circle.h"
#include "geo2d_Edge.h"
#include "geo2d_Face.h"
#include "geo2d_Vertex.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Keeps vertices, edges and faces in three tables where the slot number is the entity's tag, and
// frees them with the model. Adding stores an entity under its own tag and sets its back pointer;
// look-ups answer null for a tag outside the table. Copying runs in two passes: the three tables
// are duplicated first, then links are redirected through a map from source to duplicate.
// Assignment builds such a copy and takes over its tables.
std::size_t slots(int n)
{
    // Tags index the table directly, so n = 3 needs 4 slots for tags 0 to 3; a negative n gives an
    // empty table.
    return n < 0 ? 0 : static_cast<std::size_t>(n) + 1;
}

// Resize a table, deleting the distinct entities in the slots cut off that
// the kept slots do not also hold.
template <class T> void resize_table(std::vector<T*>& table, std::size_t size)
{
    if (size < table.size()) {
        const std::unordered_set<T*> kept(table.begin(), table.begin() + size);
        std::unordered_set<T*> gone;
        for (std::size_t i = size; i < table.size(); ++i)
            if (table[i] && !kept.count(table[i]) && gone.insert(table[i]).second)
                delete table[i];
    }
    table.resize(size, nullptr);
}

template <class T> void store(std::vector<T*>& table, T* entity, geo2d_Model* model)
{
    // A refused entity does not become the model's; it stays with the caller.
    if (!entity || entity->tag < 0)
        return;
    const auto tag = static_cast<std::size_t>(entity->tag);
    // A tag of 7 in a table of 4 slots grows it to 8, and slots 4 to 6 stay null.
    if (tag >= table.size())
        table.resize(tag + 1, nullptr);
    table[tag] = entity;
    entity->model = model;
}

template <class T> T* lookup(const std::vector<T*>& table, int tag)
{
    if (tag < 0 || static_cast<std::size_t>(tag) >= table.size())
        return nullptr;
    return table[static_cast<std::size_t>(tag)];
}

template <class T> void delete_table(std::vector<T*>& table)
{
    // An entity held in several slots must be deleted only once.
    std::unordered_set<T*> deleted;
    for (T* e : table)
        if (e && deleted.insert(e).second)
            delete e;
    table.clear();
}

geo2d_Edge* duplicate_edge(const geo2d_Edge& e)
{
    // Copying a circle as a plain edge would drop its centre and radius, so the dynamic type
    // decides.
    if (const auto* c = dynamic_cast<const geo2d_Circle*>(&e))
        return new geo2d_Circle(*c);
    return new geo2d_Edge(e);
}

// Source entity -> its duplicate in the copy.
class Duplicates {
public:
    template <class T, class Make>
    void copy_table(const std::vector<T*>& from, std::vector<T*>& to, Make make)
    {
        to.assign(from.size(), nullptr);
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (!from[i])
                continue;
            // A source entity met in a second slot reuses its first duplicate, so the copy keeps
            // the same sharing.
            auto [it, fresh] = map_.try_emplace(from[i], nullptr);
            if (fresh)
                it->second = make(*from[i]);
            to[i] = static_cast<T*>(it->second);
        }
    }

    // The duplicate of e, or e itself when it lies outside the model.
    template <class T> T* operator()(T* e) const
    {
        const auto it = map_.find(e);
        // Null is never a key of the map, so a null link stays null.
        return it == map_.end() ? e : static_cast<T*>(it->second);
    }

    template <class T> void remap(std::vector<T*>& links) const
    {
        for (T*& e : links)
            e = (*this)(e);
    }

private:
    std::unordered_map<const void*, void*> map_;
};

} // namespace

geo2d_Model::geo2d_Model(int nv, int ne, int nf)
{
    set_geo_num(nv, ne, nf);
}

geo2d_Model::geo2d_Model(const geo2d_Model& m) : name(m.name), mesh(m.mesh)
{
    copy_entities(m);
}

geo2d_Model& geo2d_Model::operator=(const geo2d_Model& m)
{
    if (this == &m)
        return *this;
    // The copy comes first: if duplicating throws, this model still has its entities.
    geo2d_Model copy(m);
    delete_geo();
    name = m.name;
    mesh = m.mesh;
    vertices = std::move(copy.vertices);
    edges = std::move(copy.edges);
    faces = std::move(copy.faces);
    // Empty tables leave the temporary's destructor nothing to delete.
    copy.vertices.clear();
    copy.edges.clear();
    copy.faces.clear();
    // The back pointers still name the temporary, which ends with this function.
    for (auto* v : vertices)
        if (v)
            v->model = this;
    for (auto* e : edges)
        if (e)
            e->model = this;
    for (auto* f : faces)
        if (f)
            f->model = this;
    return *this;
}

geo2d_Model::~geo2d_Model()
{
    delete_geo();
}

void geo2d_Model::set_geo_num(int nv, int ne, int nf)
{
    resize_table(vertices, slots(nv));
    resize_table(edges, slots(ne));
    resize_table(faces, slots(nf));
}

void geo2d_Model::add_vertex(geo2d_Vertex* v)
{
    store(vertices, v, this);
}

void geo2d_Model::add_edge(geo2d_Edge* e)
{
    store(edges, e, this);
}

void geo2d_Model::add_face(geo2d_Face* f)
{
    store(faces, f, this);
}

geo2d_Vertex* geo2d_Model::get_vertex_by_tag(int tag)
{
    return lookup(vertices, tag);
}

geo2d_Edge* geo2d_Model::get_edge_by_tag(int tag)
{
    return lookup(edges, tag);
}

geo2d_Face* geo2d_Model::get_face_by_tag(int tag)
{
    return lookup(faces, tag);
}

void geo2d_Model::delete_geo()
{
    delete_table(vertices);
    delete_table(edges);
    delete_table(faces);
}

void geo2d_Model::copy_entities(const geo2d_Model& m)
{
    try {
        Duplicates dup;
        dup.copy_table(m.vertices, vertices,
                       [](const geo2d_Vertex& v) { return new geo2d_Vertex(v); });
        dup.copy_table(m.edges, edges, duplicate_edge);
        dup.copy_table(m.faces, faces, [](const geo2d_Face& f) { return new geo2d_Face(f); });
        // Links run both ways between the tables, so none can be redirected until every duplicate
        // exists.
        for (geo2d_Vertex* v : vertices)
            if (v) {
                v->model = this;
                dup.remap(v->edges);
            }
        for (geo2d_Edge* e : edges)
            if (e) {
                e->model = this;
                e->vertex_begin = dup(e->vertex_begin);
                e->vertex_end = dup(e->vertex_end);
                dup.remap(e->faces);
            }
        for (geo2d_Face* f : faces)
            if (f) {
                f->model = this;
                dup.remap(f->edges);
                for (geo2d_EdgeLoop& loop : f->loops)
                    for (geo2d_EdgeSigned& s : loop)
                        s.edge = dup(s.edge);
            }
    } catch (...) {
        // When the copy constructor throws, the destructor does not run, so the duplicates made so
        // far are freed here; slots not yet filled are null.
        delete_geo();
        throw;
    }
}
