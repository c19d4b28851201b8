// The element list: volumes, vertex order, domain identification with its
// exclusion rules, conductor marking, mirroring, boundary-element
// neighbours and chain surgery.
#include "fem3d_ElementList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/chain.h"
#include "detail/element_tables.h"
#include "detail/prefetch.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Walks the element chain to set volumes, domain pointers and flags, which later steps read
// straight from the elements. Domain identification must precede conductor marking and the force
// exclusion, because both follow el->domain. It chooses the excluded flag by the first rule that
// matches, after which the facets receive the domain ids of their sides. Mirroring and cutting
// relink the chain in place and take ids from its count, so ids are expected to run from 0 without
// gaps.
constexpr const char* kNoDomain = "Element_domain_identification error! domain not defined.";
constexpr int kNoDomainType = 6;
constexpr int kNoDomainCode = 1050011;

// Problem types of the exclusion rules.
constexpr int kElectrostatic = 0;
constexpr int kDirectCurrent = 1;
constexpr int kMagnetostatic = 2;
constexpr int kQuasiElectrostatic = 5;
constexpr int kTransientHeat = 12;
constexpr int kBemMagnetodynamic = 13;

// Selection sort of vertex pointers by ascending point id.
void sort_vertices(fem3d_Point** v, int n)
{
    // The last vertex needs no pass of its own. Ids 8, 2, 5 become 2, 8, 5 and then 2, 5, 8.
    for (int i = 0; i + 1 < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
            if (v[j]->id < v[best]->id)
                best = j;
        if (best != i)
            std::swap(v[i], v[best]);
    }
}

// A domain without a material reads as 0.0 for every property, so the exclusion rules treat it as
// non-conducting. The domain itself must not be null.
double material_value(const fem3d_Domain* d, const char* name)
{
    return d->material ? d->material->get_material(name) : 0.0;
}

// An exact comparison without tolerance: a conductivity of 1e-12 still makes a conductor.
bool is_zero(double v)
{
    return v == 0.0; // a NaN counts as non-zero
}

// Tells whether air gap domains leave the finite element mesh: for problem type 13 with any
// method, for electrostatics with method 2, and for magnetostatics with methods 2 to 4.
bool is_airgap_bem(int problem_type, int bem_method)
{
    return problem_type == kBemMagnetodynamic ||
           (problem_type == kElectrostatic && bem_method == 2) ||
           (problem_type == kMagnetostatic && bem_method >= 2 && bem_method <= 4);
}

} // namespace

// Frees the id array alone; the elements go through delete_element_list. The array can still be
// allocated here when domain identification ended in an exception.
fem3d_ElementList::~fem3d_ElementList()
{
    delete[] force_free_ids;
}

// Links the other chain behind this one without copying and without renumbering. The other list
// keeps its own head and tail, so both reach the same elements afterwards and just one of them may
// free the chain.
void fem3d_ElementList::append(fem3d_ElementList* other)
{
    if (other->head == nullptr)
        return;
    (*tail_slot ? (*tail_slot)->next : owner->head) = other->head;
    *tail_slot = other->tail;
    *count_slot += other->count;
}

// Fills the volume of each element, and for tetrahedra the orientation too, from the Jacobian of
// four corners. The sign depends on the vertex order, so sorting vertices comes before this.
void fem3d_ElementList::calc_volume()
{
    for (fem3d_Element* el = head; el != nullptr; el = el->next) {
        fem3d_Tetra* const t = el->tetra;
        if (t == nullptr) {
            // A prism's or hexahedron's, as its element matrix takes it: a
            // domain's volume (a whole charge's divisor) sums them before
            // any element matrix is formed.
            if ((el->kind == 1 || el->kind == 2) && el->vertices) {
                // The kind's table names the four corners that span the map; the determinant is
                // then scaled by the volume of that kind's reference element.
                const int* c = voluna::detail::kMapCorner[el->kind];
                const fem_Jacobian3 j(el->vertices[c[0]], el->vertices[c[1]], el->vertices[c[2]],
                                      el->vertices[c[3]], el->kind);
                el->volume = std::fabs(j.det) * voluna::detail::kReferenceVolume[el->kind];
            }
            continue;
        }
        const fem_Jacobian3 j(t->vertices[0], t->vertices[1], t->vertices[2], t->vertices[3], 0);
        // A determinant of -12 gives volume 2 and orientation -1. A zero determinant also takes
        // -1.
        t->volume = std::fabs(j.det) / 6.0;
        t->orientation = j.det > 0.0 ? 1.0 : -1.0;
        // The volume is held on both the shape and the element, and the two must agree.
        el->volume = t->volume;
    }
    volumes_computed = 1;
}

// Any non-zero SIGMA marks a conductor. The domain pointer is followed without a test, so
// element_domain_identification has to run first.
void fem3d_ElementList::conductor_identification()
{
    for (fem3d_Element* el = head; el != nullptr; el = el->next)
        el->conductor = is_zero(material_value(el->domain, "SIGMA")) ? 0 : 1;
}

// Sorts tetrahedra and prisms; hexahedra keep their given order. Edge records are assigned by
// vertex position in fem3d_EdgeList::build, so sorting must come before the edges are built.
void fem3d_ElementList::element_points_reorder()
{
    for (fem3d_Element* el = head; el != nullptr; el = el->next)
        if (el->kind == 0 || el->kind == 1)
            sort_vertices(el->vertices, el->n_vertices);
}

// Adds to the exclusions already set and clears none. It needs el->domain to be filled.
void fem3d_ElementList::exclude_elements_no_force_computation()
{
    for (fem3d_Element* el = head; el != nullptr; el = el->next)
        if (!el->domain->force_computation())
            el->excluded = 1;
}

// Clears the flag whichever rule set it, so the exclusions from domain identification are gone too
// until that runs again.
void fem3d_ElementList::recover_elements_no_force_computation()
{
    for (fem3d_Element* el = head; el != nullptr; el = el->next)
        el->excluded = 0;
}

// Makes the id equal to the position in the chain, as remove_part and the ids given by duplicate
// expect.
void fem3d_ElementList::reassign_id_from_0()
{
    int i = 0;
    for (fem3d_Element* el = head; el != nullptr; el = el->next)
        el->id = i++;
}

void fem3d_ElementList::delete_element_list()
{
    voluna::detail::delete_chain(head); // each element's shape record frees its centre once
}

namespace {

// Each facet learns the domain ids of its two elements. Shared facets lie
// far apart in element order: their records are asked for a few elements on.
// A partial facet list leaves slots null (Fem3d_Mesh::require_facets).
void mark_facet_domains(fem3d_ElementList& elements)
{
    const fem3d_Element* ahead = voluna::detail::vertex_lookahead_start(elements.head);
    for (fem3d_Element* el = elements.head; el != nullptr; el = el->next) {
        if (ahead != nullptr) {
            // The look-ahead affects speed alone; empty facet slots are skipped because their
            // address would be taken from a null record.
            for (int s = 0; s < ahead->n_facets; ++s)
                if (ahead->facets[s] != nullptr)
                    voluna::detail::prefetch_line(&ahead->facets[s]->panel_tag);
            ahead = ahead->next;
        }
        // Slot 0 is free while it holds -1. A facet between domains 3 and 5 takes 3 in slot 0 at
        // the first visit and 5 in slot 1 at the second. Slot 0 must be reset to -1 before a
        // repeat, or both visits write slot 1.
        for (int s = 0; s < el->n_facets; ++s)
            if (fem3d_Facet* f = el->facets[s])
                f->panel_tag[f->panel_tag[0] == -1 ? 0 : 1] = el->domain_id;
    }
}

} // namespace

// Applies the system's rules, including those for air gaps and coupling. Facets are tagged last,
// so an unknown domain, which throws, leaves them untouched.
void fem3d_ElementList::element_domain_identification(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    identify_domains(mesh->domains, sys->problem_type, sys->is_coupled, sys->bem_method, true);
    mark_facet_domains(*mesh->elements);
}

// The variant without a system: air gap domains get no special treatment, and an uncoupled problem
// keeps just the SIGMA and EPSILON rules besides the port rule.
void fem3d_ElementList::element_domain_identification(fem3d_DomainList* domains, int problem_type,
                                                      bool coupled)
{
    identify_domains(domains, problem_type, coupled, 0, false);
    mark_facet_domains(*this);
}

void fem3d_ElementList::identify_domains(fem3d_DomainList* domains, int problem_type, bool coupled,
                                         int bem_method, bool system_rules)
{
    delete[] force_free_ids;
    n_force_free = 0;
    const int n_domains = domains ? domains->count : 0;
    force_free_ids = new int[n_domains > 0 ? n_domains : 1];
    if (domains)
        for (fem3d_Domain* d = domains->head; d != nullptr && n_force_free < n_domains; d = d->next)
            if (!d->force_computation())
                force_free_ids[n_force_free++] = d->id;
    int n_excluded = 0;
    for (fem3d_Element* el = head; el != nullptr; el = el->next) {
        // Without a domain list each lookup yields null, so the first element raises the
        // exception. Elements handled before a failed lookup keep their new domain and flag.
        fem3d_Domain* d = domains ? domains->get_domain_by_id(el->domain_id) : nullptr;
        if (d == nullptr) {
            std::printf("%s\n", kNoDomain);
            throw yException3D(kNoDomainType, kNoDomainCode, "%s", kNoDomain);
        }
        el->domain = d;
        const double sigma = material_value(d, "SIGMA");
        // The first matching rule wins, so the order matters. Electrostatics drops conductors,
        // direct current drops non-conductors, and quasi-electrostatics drops what has neither
        // SIGMA nor EPSILON.
        if (!is_zero(sigma) && problem_type == kElectrostatic) {
            el->excluded = 1;
            ++n_excluded;
        } else if (is_zero(sigma) && problem_type == kDirectCurrent) {
            el->excluded = 1;
            ++n_excluded;
        } else if (problem_type == kQuasiElectrostatic && is_zero(sigma) &&
                   is_zero(material_value(d, "EPSILON"))) {
            el->excluded = 1;
            ++n_excluded;
        } else if (!coupled && !system_rules) {
            el->excluded = 0;
        } else if (coupled && problem_type == kTransientHeat && is_zero(material_value(d, "RHO"))) {
            el->excluded = 1;
            ++n_excluded;
        } else if (coupled && problem_type >= 15 && problem_type <= 17) {
            // When the domain does take part in the force computation, the flag keeps the value it
            // had before.
            if (!d->force_computation()) {
                el->excluded = 1;
                ++n_excluded;
            }
        } else if (system_rules && d->name() && std::strncmp(d->name(), "airgap", 6) == 0 &&
                   is_airgap_bem(problem_type, bem_method)) {
            el->excluded = 1;
            ++n_excluded;
            // The domain is marked along with the element. The name test covers six characters and
            // respects case: "airgap_2" matches, "Airgap" does not.
            d->set_bem();
        } else {
            el->excluded = 0;
        }
        // Comes after the chain of rules so that it overrides whichever one applied. A port
        // excluded by this line alone is missing from the printed number.
        if (d->name() && std::strncmp(d->name(), "Lumped_Port", 11) == 0)
            el->excluded = 1;
    }
    std::printf(" number of excluded element = %d\n", n_excluded);
    delete[] force_free_ids;
    force_free_ids = nullptr;
}

// Pairs the two tetrahedra that meet on a boundary-element panel. The table remembers the first
// one seen per panel; the second then links both ways. With elements 10 and 27 on panel 4, each
// becomes the other's bem_neighbor.
void fem3d_ElementList::set_bem_neighbor(int n_panels)
{
    std::vector<fem3d_Element*> table(n_panels > 0 ? n_panels : 0, nullptr);
    for (fem3d_Element* el = head; el != nullptr; el = el->next) {
        if (el->tetra == nullptr)
            continue;
        for (int s = 0; s < 4; ++s) {
            const int panel = el->tetra->facets[s]->bem_id;
            if (panel < 0)
                continue;
            el->bem_facet = s;
            // A panel number beyond the table still sets bem_facet but takes no part in the
            // pairing.
            if (panel < n_panels) {
                if (table[panel]) {
                    table[panel]->bem_neighbor = el;
                    el->bem_neighbor = table[panel];
                } else {
                    table[panel] = el;
                }
            }
            // The first facet lying on a panel decides, so a tetrahedron with several such facets
            // is recorded for one of them.
            break;
        }
    }
}

// Makes the mirror copy of an element from the images of its points, edges and facets, which must
// therefore exist already. A repeated call returns the first copy; an element with no mirrored
// vertex gives null.
fem3d_Element* fem3d_ElementList::duplicate(fem3d_Element* source, int domain_id)
{
    if (source->duplicate)
        return source->duplicate;
    bool any = false;
    for (int i = 0; i < source->n_vertices; ++i)
        any = any || source->vertices[i]->image != nullptr;
    if (!any)
        return nullptr;
    auto* el = new fem3d_Element;
    el->make_shape(0);
    el->n_vertices = source->n_vertices;
    el->n_edges = source->n_edges;
    el->n_facets = source->n_facets;
    el->domain_id = domain_id;
    el->id = count;
    el->tetra->id = count;
    for (int i = 0; i < 4 && i < source->n_vertices; ++i) {
        fem3d_Point* v = source->vertices[i];
        // A vertex without an image is shared by the element and its copy, which keeps the mesh
        // joined there.
        el->vertices[i] = v->image ? v->image : v;
    }
    for (int j = 0; j < 6 && j < source->n_edges; ++j) {
        fem3d_Edge* e = source->edges[j];
        el->edges[j] = e && e->image ? e->image : e;
    }
    for (int k = 0; k < 4 && k < source->n_facets; ++k) {
        fem3d_Facet* f = source->facets[k];
        fem3d_Facet* taken = f && f->image ? f->image : f;
        el->facets[k] = taken;
        // The copy registers in the first free slot of its facet. A shared facet that had one
        // element thus gains the copy as its neighbour; one with both slots taken stays as it is.
        if (taken) {
            if (taken->elem[0] == nullptr)
                taken->elem[0] = el;
            else if (taken->elem[1] == nullptr)
                taken->elem[1] = el;
        }
    }
    ++count;
    (tail ? tail->next : head) = el;
    tail = el;
    // Remembered so that the next call for this source returns the same copy.
    source->duplicate = el;
    return el;
}

// Cuts the chain behind the element with id first - 1, so first = 100 keeps ids 0 to 99. The
// removed elements are detached, not freed. If no element has that id, nothing changes.
void fem3d_ElementList::remove_part(int first, bool& active)
{
    for (fem3d_Element* el = head; el != nullptr; el = el->next)
        if (el->id == first - 1) {
            // Read before the link is cut: the caller gets the state of the first removed element,
            // or keeps its own value when nothing follows.
            active = el->next ? el->next->active != 0 : active;
            el->next = nullptr;
            tail = el;
            count = first;
            return;
        }
}
