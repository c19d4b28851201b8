// The mesh container: ownership of the lists, bounding box and unit
// scaling, neighbour rebuilds and show settings.
#include "Fem3d_Mesh.h"

#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_CircuitList.h"
#include "yException3D.h"

#include "detail/element_tables.h"
#include "detail/mesh_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kMillimetre = 0.001; // metres: .prbmsh coordinates are millimetres
constexpr int kFacetBuildType = voluna::detail::kTextErrorType;
constexpr int kFacetBuildCode = voluna::detail::kMeshStructureCode;

// The list is taken by reference so that the caller's pointer ends null; a second call then
// returns at once. The release method frees the entities and runs only on a chain that has some,
// then the list record itself goes.
template <class List> void delete_entities(List*& list, void (List::*release)())
{
    if (list == nullptr)
        return;
    if (list->head != nullptr)
        (list->*release)();
    delete list;
    list = nullptr;
}

} // namespace

// The copy is a view, as after an assignment: it shares every entity with other and must not be
// used once the lists' owner has freed them.
Fem3d_Mesh::Fem3d_Mesh(const Fem3d_Mesh& other)
{
    *this = other;
}

Fem3d_Mesh& Fem3d_Mesh::operator=(const Fem3d_Mesh& other)
{
    if (this == &other)
        return *this;
    // What this mesh owns must go before its pointers are overwritten, or nothing could reach it
    // any more. The parts go first, because delete_part_meshes may splice part 1 back into the
    // main lists, which delete_mesh then frees.
    if (owns_) {
        delete_part_meshes();
        delete_mesh();
    }
    sys = other.sys;
    points = other.points;
    edges = other.edges;
    facets = other.facets;
    elements = other.elements;
    panels = other.panels;
    domains = other.domains;
    circuit_list = other.circuit_list;
    // Only the pointers are copied. The destructor of a view returns before delete_part_meshes, so
    // the parts stay with the source.
    part_meshes = other.part_meshes;
    scaling_factor = other.scaling_factor;
    unit = other.unit;
    scaled = other.scaled;
    port_edge_values = other.port_edge_values;
    num_elements_show = other.num_elements_show;
    num_points_show = other.num_points_show;
    geometry_order = other.geometry_order;
    subproblem = other.subproblem;
    xmin_ = other.xmin_;
    xmax_ = other.xmax_;
    ymin_ = other.ymin_;
    ymax_ = other.ymax_;
    zmin_ = other.zmin_;
    zmax_ = other.zmax_;
    part_first_point = other.part_first_point;
    part_first_edge = other.part_first_edge;
    part_first_facet = other.part_first_facet;
    version = other.version;
    edge_list_builds = other.edge_list_builds;
    deferred_edge_refs = other.deferred_edge_refs;
    facet_list_partial = other.facet_list_partial;
    facet_list_builds = other.facet_list_builds;
    owns_ = false; // a view: the source keeps the lists
    return *this;
}

// Same order as in the assignment: the parts while the main lists still stand, then the lists.
Fem3d_Mesh::~Fem3d_Mesh()
{
    if (!owns_)
        return;
    delete_part_meshes();
    delete_mesh();
}

// Length of the bounding box diagonal, in the unit the box is held in. A box of 3 by 4 by 12 gives
// 13.
double Fem3d_Mesh::feature_size() const
{
    const double dx = xmax_ - xmin_, dy = ymax_ - ymin_, dz = zmax_ - zmin_;
    return std::sqrt(dy * dy + dx * dx + dz * dz);
}

void Fem3d_Mesh::scale_mesh()
{
    const double s = kMillimetre / scaling_factor;
    if (points)
        for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
            p->set_coor(p->x * s, p->y * s, p->z * s);
    // The box is scaled along with the points rather than measured again, so it must already fit
    // them when this is called.
    xmin_ *= s;
    xmax_ *= s;
    ymin_ *= s;
    ymax_ *= s;
    zmin_ *= s;
    zmax_ *= s;
}

void Fem3d_Mesh::delete_mesh()
{
    delete_mesh_structure();
    if (domains)
        domains->delete_domain_list();
    delete domains;
    domains = nullptr;
    if (circuit_list)
        delete_node_list(circuit_list->head);
    delete circuit_list;
    circuit_list = nullptr;
}

// Frees the geometry and leaves domains and circuits standing. Each pointer ends null, so a
// repeated call does nothing.
void Fem3d_Mesh::delete_mesh_structure()
{
    delete_entities(points, &fem3d_PointList::delete_point_list);
    delete_entities(edges, &fem3d_EdgeList::delete_edge_list);
    delete_entities(elements, &fem3d_ElementList::delete_element_list);
    delete_entities(facets, &fem3d_FacetList::delete_facet_list);
    delete panels;
    panels = nullptr;
}

// Entries 0 and 1 of part_meshes are the fixed part and the first moving part, both views on the
// main lists; later entries are the meshes of single steps. The two kinds need different freeing,
// and the main lists must first be brought back to part 1.
void Fem3d_Mesh::delete_part_meshes()
{
    if (owns_ && part_meshes.size() >= 2) {
        // The lists must not end with a step part that is freed below.
        try {
            // Does nothing when part 1 is already the spliced one. Otherwise the main chains, and
            // the fixed entities that touch the moving part, would keep pointing into a step mesh
            // after its deletion.
            splice_first_part_back();
        } catch (const yException3D&) {
            // not reached: part 1 holds every id the fixed part points to
        }
    }
    for (std::size_t i = 2; i < part_meshes.size(); ++i)
        delete part_meshes[i];
    // Entries 0 and 1 are views on this mesh's own entities: their list
    // records go, the entities stay.
    for (std::size_t i = 0; owns_ && i < part_meshes.size() && i < 2; ++i) {
        Fem3d_Mesh* view = part_meshes[i];
        // A view has owns_ false, so its destructor frees no list; the four records made for it
        // are deleted here by hand.
        delete view->points;
        delete view->edges;
        delete view->facets;
        delete view->elements;
        delete view;
    }
    part_meshes.clear();
    // These parts come from try_remesh, which keeps them out of part_meshes, so the loops above do
    // not reach them.
    for (Fem3d_Mesh* part : unlisted_)
        delete part;
    unlisted_.clear();
    spliced_ = nullptr;
    // The keys are point addresses. An entry left behind could match a new point that is given the
    // address of a freed one.
    model_ids_.clear();
}

// Forgets the four lists without freeing them, so another holder must already have them. Panels,
// domains and circuits are left as they are.
void Fem3d_Mesh::reset_pointers()
{
    points = nullptr;
    edges = nullptr;
    facets = nullptr;
    elements = nullptr;
}

namespace {

// The element chain relinked in id order, the order the reader made it in,
// for the life of the object; the chain as it stood comes back at the end.
class ReadOrder {
public:
    // Ids 4, 0, 2 in the chain are linked as 0, 2, 4 until the destructor runs. Equal ids keep
    // their chain order, and a chain already in order is not written to. No element may be added
    // or removed meanwhile, since the destructor relinks exactly the elements listed here.
    explicit ReadOrder(fem3d_ElementList& list) : list_(list), head_(list.head), tail_(list.tail)
    {
        for (fem3d_Element* el = list.head; el != nullptr; el = el->next)
            listed_.push_back(el);
        std::vector<fem3d_Element*> sorted = listed_;
        std::stable_sort(
            sorted.begin(), sorted.end(),
            [](const fem3d_Element* a, const fem3d_Element* b) { return a->id < b->id; });
        relinked_ = sorted != listed_;
        if (relinked_)
            link(sorted);
    }
    // Runs when the scope is left by an exception too, so a failed list build does not leave the
    // elements in the sorted order.
    ~ReadOrder()
    {
        if (relinked_) {
            link(listed_);
            list_.head = head_;
            list_.tail = tail_;
        }
    }
    ReadOrder(const ReadOrder&) = delete;
    ReadOrder& operator=(const ReadOrder&) = delete;

private:
    void link(const std::vector<fem3d_Element*>& order)
    {
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
        list_.head = order.empty() ? nullptr : order.front();
        list_.tail = order.empty() ? nullptr : order.back();
    }

    fem3d_ElementList& list_;
    fem3d_Element* head_;
    fem3d_Element* tail_;
    std::vector<fem3d_Element*> listed_;
    bool relinked_ = false;
};

} // namespace

// Completes a facet list of which only some facets were kept. All facets are built again, then
// each kept one replaces its new twin of the same id, so pointers held elsewhere, such as a
// panel's first_facet, stay valid.
fem3d_FacetList* Fem3d_Mesh::require_facets()
{
    if (!facet_list_partial || facets == nullptr || elements == nullptr || points == nullptr)
        return facets;
    facet_list_partial = false;
    // In a partial list count still tells the size of the whole list, although the chain is
    // shorter.
    const int whole_count = facets->count;
    std::vector<fem3d_Facet*> kept(static_cast<std::size_t>(std::max(whole_count, 0)), nullptr);
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
        if (f->id >= 0 && f->id < whole_count)
            kept[static_cast<std::size_t>(f->id)] = f;
    // Finds the kept facet with the id of f. For a kept facet that is f itself, which the tag pass
    // below uses to tell kept facets from new ones.
    const auto kept_of = [&](const fem3d_Facet* f) {
        return f->id >= 0 && f->id < whole_count ? kept[static_cast<std::size_t>(f->id)] : nullptr;
    };
    fem3d_FacetList whole;
    {
        // The elements in the reader's order give the facets their ids.
        const ReadOrder order(*elements);
        whole.build_facet_list(elements, points);
    }
    // Twins are matched by id alone, so a different count would mean that the ids no longer name
    // the same facets.
    if (whole.count != whole_count)
        throw yException3D(kFacetBuildType, kFacetBuildCode,
                           "the facet list built again holds %d facets where the read counted %d",
                           whole.count, whole_count);
    // The kept facets take their new twins' places: in the chain, in the
    // elements' slots and at the point that registers them.
    fem3d_Facet* before = nullptr;
    // With ids 0 to 5 and facets 1 and 4 kept, the chain ends as new 0, kept 1, new 2, new 3, kept
    // 4, new 5. The successor is fetched first because f may be deleted in this turn.
    for (fem3d_Facet* f = whole.head; f != nullptr;) {
        fem3d_Facet* const next = f->next;
        fem3d_Facet* const k = kept_of(f);
        if (k == nullptr) {
            before = f;
            f = next;
            continue;
        }
        k->next = next;
        (before ? before->next : whole.head) = k;
        if (whole.tail == f)
            whole.tail = k;
        // A boundary facet has a null side, which is skipped.
        for (fem3d_Element* side : f->elem)
            for (int s = 0; side != nullptr && s < side->n_facets; ++s)
                if (side->facets[s] == f)
                    side->facets[s] = k;
        fem3d_Point* const first = f->points[0];
        for (int m = 0; m < first->n_nb_facet; ++m)
            if (first->nb_facet[m] == f)
                first->nb_facet[m] = k;
        // Only empty slots are filled; edges the kept facet already knows stay.
        for (int m = 0; m < k->n_edges && m < f->n_edges; ++m)
            if (k->edges[m] == nullptr)
                k->edges[m] = f->edges[m];
        // The chain, the element slots and the point's register name k by now, so f can go.
        delete f;
        before = k;
        f = next;
    }
    // The facets left out lie inside one domain: a pass that marked the side
    // domains (it reached the kept boundary facets too) gave both of their
    // tags that domain.
    bool marked = false;
    // A first tag other than -1 on one kept facet is enough to show that the marking pass has run.
    for (const fem3d_Facet* k : kept)
        marked = marked || (k != nullptr && k->panel_tag[0] != -1);
    if (marked)
        for (fem3d_Element* el = elements->head; el != nullptr; el = el->next)
            for (int s = 0; s < el->n_facets; ++s)
                if (fem3d_Facet* f = el->facets[s]; f != nullptr && kept_of(f) != f)
                    f->panel_tag[0] = f->panel_tag[1] = el->domain_id;
    // The chain moves into the existing list record, so holders of the facets pointer see the full
    // list, and count already fits. The local list is emptied so that the chain has one owner.
    facets->head = whole.head;
    facets->tail = whole.tail;
    whole.head = whole.tail = nullptr;
    ++facet_list_builds;
    return facets;
}

// Builds the edge list on first demand; later calls return the same list. The sorted element order
// lasts to the end of the function, because the facet loop at the bottom depends on it too.
fem3d_EdgeList* Fem3d_Mesh::require_edges()
{
    if (edges != nullptr || elements == nullptr || points == nullptr)
        return edges;
    // The elements in the reader's order give the edges the ids and the
    // facets the edges an eager read gives them.
    const ReadOrder order(*elements);
    auto* list = new fem3d_EdgeList;
    if (deferred_edge_refs.empty()) {
        list->build_edge_list(elements, points, 1, nullptr);
    } else {
        // The reader's table again, rows by element id from the first.
        const int base = elements->head ? elements->head->id : 0;
        // The chain is sorted, so base is the lowest id. Ids 5 to 8 give base 5 and 4 rows; gaps
        // in the ids become rows of zeros.
        int rows = 0;
        for (const fem3d_Element* el = elements->head; el != nullptr; el = el->next)
            rows = std::max(rows, el->id - base + 1);
        constexpr int kColumns = 6;
        std::vector<int> values(static_cast<std::size_t>(kColumns) * static_cast<std::size_t>(rows),
                                0);
        // All columns lie one after another in a single block. With 4 rows and base 5, the
        // reference of element 7 in column 2 lands in values[2 * 4 + 2], which is values[10].
        int* columns[kColumns];
        for (int c = 0; c < kColumns; ++c)
            columns[c] =
                values.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
        for (const auto& [id, column, ref] : deferred_edge_refs)
            if (id - base >= 0 && id - base < rows && column >= 0 && column < kColumns)
                columns[column][id - base] = ref;
        list->build_edge_list(elements, points, version, columns);
        // The references serve this one build, so their memory is given back.
        deferred_edge_refs.clear();
        deferred_edge_refs.shrink_to_fit();
    }
    edges = list;
    ++edge_list_builds;
    // A facet's edges are those of the first element in the reader's order
    // that holds it, the element that made it.
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        const auto& table = voluna::detail::kKindTables[el->kind];
        for (int s = 0; s < el->n_facets; ++s) {
            fem3d_Facet* f = el->facets[s];
            // A first edge already set means that an element of lower id, or an earlier build, has
            // filled this facet. Overwriting it would change the order of its edges.
            if (f == nullptr || f->edges[0] != nullptr)
                continue;
            for (int m = 0; m < table.facet_size[s] && m < f->n_edges; ++m)
                f->edges[m] = el->edges[table.facet_edges[s][m]];
        }
    }
    return edges;
}

// Needs points and edges in place. The registers are emptied first, or every edge would be entered
// twice at its ends after a second call.
void Fem3d_Mesh::rebuild_neighbour_edges()
{
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        p->clear_neighbor_edge();
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        e->p[0]->push_neighbour_edge(e);
        e->p[1]->push_neighbour_edge(e);
    }
}

// Clears only the points of this mesh's own chain; on a part's view these are the part's points.
void Fem3d_Mesh::rebuild_neighbour_facets()
{
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        p->clear_neighbor_facet();
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
        for (int m = 0; m < 3; ++m)
            f->points[m]->push_neighbour_facet(f);
}

// Counts afresh from the active flags, for use after they were changed one by one. The point count
// is not touched.
void Fem3d_Mesh::recalculate_num_elements_show()
{
    num_elements_show = 0;
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next)
        num_elements_show += el->active ? 1 : 0;
}

// Makes every element active again, so both shown counts can be taken straight from the lists.
void Fem3d_Mesh::restore_show_setting()
{
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next)
        el->active = 1;
    num_elements_show = elements->count;
    num_points_show = points->count;
}
