// The domain list: elements grouped by domain, conductor and eddy-current
// marks, the panels of each domain, the connected groups of conductors,
// mirror domains and the selections of post-processing quantities.
#include "fem3d_DomainList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem_CircuitList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/chain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kDomainWithoutElements = "Domain %d defined but not found in element list.\n";
constexpr const char* kElementWithoutDomain =
    "Element_domain_identification error! domain not defined.";
constexpr int kNoElementsType = 6;
constexpr int kNoElementsCode = 1050010;
constexpr int kNoDomainCode = 1050011;
constexpr short kConductivityCode = 1;

// A null array or a non-positive n matches nothing; the clamp keeps the end pointer from falling
// before the start.
bool is_listed(int id, const int* ids, int n)
{
    return ids != nullptr && std::find(ids, ids + std::max(n, 0), id) != ids + std::max(n, 0);
}

// Clears the mark on each domain before testing its id, so a new selection replaces the former one
// instead of adding to it. A null or empty id list therefore unmarks all domains, and listed ids
// that no domain carries are ignored.
template <class Clear, class Set>
void select_domains(fem3d_Domain* head, const int* ids, int n, Clear clear, Set set)
{
    for (fem3d_Domain* d = head; d != nullptr; d = d->next) {
        clear(*d);
        if (is_listed(d->id, ids, n))
            set(*d);
    }
}

// One pass of the conductor grouping over the panels; true when a group
// changed. g is the next free group number.
bool group_pass(fem3d_DomainList& list, fem3d_Panel* panels, int& g)
{
    bool changed = false;
    for (fem3d_Panel* p = panels; p != nullptr; p = p->next) {
        // Excluded panels neither number a conductor nor join two of them.
        if (p->excluded)
            continue;
        const bool has0 = p->side_index[0] >= 0 && p->side_domain[0] != nullptr;
        const bool has1 = p->side_index[1] >= 0 && p->side_domain[1] != nullptr;
        fem3d_Domain* d0 = p->side_domain[0];
        fem3d_Domain* d1 = p->side_domain[1];
        // A negative side index means nothing lies on that side. A conductor reaching such a panel
        // gets a number of its own unless it already has one; zero stands for ungrouped.
        if (has0 && p->side_index[1] < 0 && d0->is_conductor()) {
            if (d0->aux_int_a == 0) {
                d0->aux_int_a = g++;
                changed = true;
            }
        } else if (p->side_index[0] < 0 && has1 && d1->is_conductor()) {
            if (d1->aux_int_a == 0) {
                d1->aux_int_a = g++;
                changed = true;
            }
        } else if (has0 && has1 && d0->is_conductor() && d1->is_conductor()) {
            const int a = d0->aux_int_a;
            const int b = d1->aux_int_a;
            // Both sides already share a group. Reporting a change here would keep the caller's
            // loop running for ever.
            if (a == b && a != 0)
                continue;
            changed = true;
            // Two conductors in contact, both still ungrouped, start one new group together and
            // use up a single number.
            if (a == 0 && b == 0) {
                d0->aux_int_a = d1->aux_int_a = g++;
            } else if (a == 0) {
                d0->aux_int_a = b;
            } else if (b == 0) {
                d1->aux_int_a = a;
            } else {
                // Contact between two numbered groups merges the higher into the lower and closes
                // the gap it leaves. With a = 2, b = 4 and g = 6, the domains of group 4 become 2,
                // those of group 5 become 4, and g drops to 5, so the numbers in use still run
                // from 1 to g - 1.
                const int lo = std::min(a, b);
                const int hi = std::max(a, b);
                for (fem3d_Domain* d = list.head; d != nullptr; d = d->next) {
                    if (d->aux_int_a == hi)
                        d->aux_int_a = lo;
                    else if (d->aux_int_a > hi)
                        --d->aux_int_a;
                }
                --g;
            }
        }
    }
    return changed;
}

// A conductor side of a source panel takes the source's group, or hands
// its group to the input/output pair that enters through it.
void group_source_side(fem3d_Panel& p, int side)
{
    fem3d_Domain* d = p.side_domain[side];
    if (p.side_index[side] < 0 || d == nullptr || !d->is_conductor())
        return;
    // The caller has checked that the panel has a source; it is not tested again here.
    fem_Source* source = p.source;
    // Without pairs the source dictates the number, and the group found from the panels is
    // overwritten for this domain alone, not for the others that shared it.
    if (source->num_input_output_pair() < 1) {
        d->aux_int_a = source->group_id();
        return;
    }
    // A pair's input domain is the conductor's id as the problem names it
    // ("dom_id"), the id the panel side's domain carries.
    for (int i = 0; i < source->num_input_output_pair(); ++i)
        if (source->input_domain(i) == d->id) {
            // Here the conductor keeps its number and the source learns it. Only the first pair
            // whose input domain matches is set.
            source->set_sub_group_id(i, d->aux_int_a);
            return;
        }
}

} // namespace

// The list owns its domains, mirror domains included, since those are chained into it as well.
fem3d_DomainList::~fem3d_DomainList()
{
    delete_domain_list();
}

// Appends to two chains at once: the 3-D link and the base class link, which are separate members
// with the same name. Both are cleared first, so a domain that was linked elsewhere does not drag
// its old successors along.
void fem3d_DomainList::add_domain(fem3d_Domain* d)
{
    d->next = nullptr;
    d->fem_Domain::next = nullptr;
    if (tail) {
        tail->next = d;
        tail->fem_Domain::next = d;
    } else {
        head = d;
    }
    tail = d;
    ++count;
}

// Walks the list from the head, so the first of several domains with one id wins, as in
// sort_elements_by_domain. Gives null when no domain has the id.
fem3d_Domain* fem3d_DomainList::get_domain_by_id(int id) const
{
    for (fem3d_Domain* d = head; d != nullptr; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

// Sorts the elements into one run per domain and then rechains them in domain order. Both error
// checks come before the first link is changed, so a throw leaves the element chain as it was. The
// walks in calc_volume and identify_airgap_domains rely on the result.
void fem3d_DomainList::sort_elements_by_domain(fem3d_ElementList* elements)
{
    // Each element goes to the first listed domain of its id, in its former order.
    std::unordered_map<int, std::size_t> slot_of;
    std::vector<fem3d_Domain*> domains;
    for (fem3d_Domain* d = head; d != nullptr; d = d->next) {
        // emplace keeps the slot already stored for an id. A second domain with the same id thus
        // gets no elements and ends in the error for an empty domain below.
        slot_of.emplace(d->id, domains.size());
        domains.push_back(d);
    }
    std::vector<std::vector<fem3d_Element*>> runs(domains.size());
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        const auto found = slot_of.find(el->domain_id);
        if (found == slot_of.end()) {
            std::printf(" Error: %s (element %d, domain %d)\n", kElementWithoutDomain, el->id,
                        el->domain_id);
            throw yException3D(kNoElementsType, kNoDomainCode, "%s (element %d, domain %d)",
                               kElementWithoutDomain, el->id, el->domain_id);
        }
        runs[found->second].push_back(el);
    }
    // Each domain must own at least one element; this also makes the front() call below valid.
    for (std::size_t k = 0; k < domains.size(); ++k)
        if (runs[k].empty()) {
            std::printf(" Error: ");
            std::printf(kDomainWithoutElements, domains[k]->id);
            throw yException3D(kNoElementsType, kNoElementsCode, kDomainWithoutElements,
                               domains[k]->id);
        }
    fem3d_Element* last = nullptr;
    for (std::size_t k = 0; k < domains.size(); ++k) {
        domains[k]->first_element = runs[k].front();
        // While last is null the element becomes the head of the list; after that each one is hung
        // on its predecessor. For domains 3 and 1 in list order and elements a(1), b(3), c(1), the
        // chain becomes b, a, c.
        for (fem3d_Element* el : runs[k]) {
            (last ? last->next : elements->head) = el;
            last = el;
        }
    }
    // The final element may have stood in mid-chain before, so its old link must be cut or the
    // chain would loop. An empty domain list leaves last null.
    if (last) {
        last->next = nullptr;
        elements->tail = last;
    }
}

// Recounts n_eddy from zero, so it can be called again. The count reflects the eddy-current flags
// as they stand during this call; mark_conducting_domains does not touch it and so has to run
// earlier for its domains to be included.
void fem3d_DomainList::identify_domains()
{
    n_eddy = 0;
    for (fem3d_Domain* d = head; d != nullptr; d = d->next) {
        d->conductor_identification();
        // Nonlinear domains have their unknowns per element reset to node unknowns only, with none
        // on edge midpoints or facets, whatever was set before.
        if (d->is_nonlinear()) {
            d->n_mid_edge_dof = 0;
            d->n_node_dof = 4;
            d->n_facet_dof = 0;
            d->n_local_dof = 10;
        }
        if (d->is_eddycurrent())
            ++n_eddy;
    }
}

// Only sets the flag: a domain without material or with zero conductivity keeps whatever mark it
// had.
void fem3d_DomainList::mark_conducting_domains()
{
    for (fem3d_Domain* d = head; d != nullptr; d = d->next)
        if (d->material && d->material->get_material(kConductivityCode) > 0.0)
            d->set_eddycurrent();
}

fem3d_Panel* fem3d_DomainList::build_domain_panels(fem3d_Panel* first_panel, fem3d_Element*,
                                                   fem3d_Facet*)
{
    std::size_t n_panels = 0;
    for (fem3d_Panel* p = first_panel; p != nullptr; p = p->next)
        ++n_panels;
    for (fem3d_Domain* d = head; d != nullptr; d = d->next) {
        // The total panel count is an upper bound for one domain, because the test below adds a
        // panel once even when both of its sides carry the same id.
        if (d->panels.capacity() < n_panels)
            d->panels.reserve(n_panels);
        for (fem3d_Panel* p = first_panel; p != nullptr; p = p->next)
            if (p->side_index[0] == d->id || p->side_index[1] == d->id)
                d->panels.push_back(p);
    }
    return nullptr;
}

// Names the air gap domains by one of two rules. With motions, they are the domains at rest that
// meet a moving domain across a listed facet. Without motions, they are the domains whose interior
// interfaces with other domains all carry listed labels.
void fem3d_DomainList::identify_airgap_domains(const fem3d_BemBoundary* panels,
                                               const fem3d_Motion* motions,
                                               const fem3d_FacetList* facets)
{
    // Listed labels, indexed by label below the facet count (others never match).
    const int n_labels = facets ? std::max(facets->count, 0) : 0;
    std::vector<char> listed(static_cast<std::size_t>(n_labels), 0);
    for (const fem3d_BemBoundary* b = panels; b != nullptr; b = b->next)
        if (b->panel_id >= 0 && b->panel_id < n_labels)
            listed[static_cast<std::size_t>(b->panel_id)] = 1;
    const auto is_listed = [&](const fem3d_Facet* f) {
        return f->ref >= 0 && f->ref < n_labels && listed[static_cast<std::size_t>(f->ref)] != 0;
    };
    // Starting at the first domain's first element reaches the whole mesh only after
    // sort_elements_by_domain has put that run at the head.
    fem3d_Element* const first = head ? head->first_element : nullptr;
    // The set has opposite meanings in the two branches: with motions it holds candidates for the
    // name, without them it holds the domains that are ruled out.
    std::unordered_set<int> marked;
    if (motions != nullptr) {
        std::unordered_set<int> moving;
        for (const fem3d_Motion* m = motions; m != nullptr; m = m->next)
            for (const fem3d_Domain* d : m->domains)
                if (d != nullptr)
                    moving.insert(d->id);
        for (fem3d_Element* el = first; el != nullptr; el = el->next) {
            if (el->domain == nullptr || moving.count(el->domain->id) == 0 || el->facets == nullptr)
                continue;
            for (int k = 0; k < el->n_facets; ++k) {
                const fem3d_Facet* f = el->facets[k];
                if (f == nullptr || !is_listed(f))
                    continue;
                // Both sides are recorded, the moving domain's own included; the naming loop below
                // filters the moving ones out again.
                for (const fem3d_Element* side : f->elem)
                    if (side != nullptr && side->domain != nullptr)
                        marked.insert(side->domain->id); // touched
            }
        }
        for (fem3d_Domain* d = head; d != nullptr; d = d->next)
            if (marked.count(d->id) != 0 && moving.count(d->id) == 0)
                d->set_name("airgap");
    } else {
        for (fem3d_Element* el = first; el != nullptr; el = el->next) {
            if (el->domain == nullptr || marked.count(el->domain->id) != 0 || el->facets == nullptr)
                continue;
            for (int k = 0; k < el->n_facets; ++k) {
                const fem3d_Facet* f = el->facets[k];
                // Facets on the outer boundary have a single element and say nothing about a
                // neighbour; listed ones are the interfaces an air gap may have.
                if (f == nullptr || f->elem[0] == nullptr || f->elem[1] == nullptr || is_listed(f))
                    continue;
                // An unlisted interface to another domain rules this domain out. One such facet is
                // enough, and the check on marked above then skips its remaining elements.
                if (f->elem[0]->domain != el->domain || f->elem[1]->domain != el->domain) {
                    marked.insert(el->domain->id);
                    break;
                }
            }
        }
        for (fem3d_Domain* d = head; d != nullptr; d = d->next)
            if (marked.count(d->id) == 0)
                d->set_name("airgap");
    }
    for (const fem3d_Domain* d = head; d != nullptr; d = d->next)
        std::printf("dm[%d]->name: %s\n", d->id, d->name() ? d->name() : "");
}

// Numbers the connected groups of conductors from 1 and returns how many there are. The steps
// build on one another: panel contacts first, then isolated conductors, then sources, and last the
// circuit nodes, which copy the final numbers.
int fem3d_DomainList::conductor_group_identification(Fem3d_Mesh* mesh)
{
    for (fem3d_Domain* d = head; d != nullptr; d = d->next)
        d->aux_int_a = 0;
    fem3d_Panel* panels = mesh && mesh->panels ? mesh->panels->head : nullptr;
    int g = 1;
    // Repeats until a whole pass changes nothing. Each change either numbers a conductor or merges
    // two groups, so the loop ends.
    while (group_pass(*this, panels, g)) {
    }
    // Conductors that no usable panel numbered, such as one enclosed in air, each form a group of
    // their own.
    for (fem3d_Domain* d = head; d != nullptr; d = d->next)
        if (d->is_conductor() && d->aux_int_a == 0)
            d->aux_int_a = g++;
    // Runs once the numbers have settled, since a source pair stores a copy that a later merge
    // would not update.
    for (fem3d_Panel* p = panels; p != nullptr; p = p->next)
        if (p->source != nullptr) {
            group_source_side(*p, 0);
            group_source_side(*p, 1);
        }
    if (mesh && mesh->circuit_list)
        for (fem_CircuitNode* c = mesh->circuit_list->head; c != nullptr; c = c->next)
            if (const fem3d_Domain* d = get_domain_by_id(c->domain_id))
                c->group = d->aux_int_a;
    std::printf("atlast num_groups=%d\n", g);
    // g is the next free number. Two touching conductors and one apart give groups 1 and 2, g ends
    // at 3, and the result is 2.
    n_groups = g - 1;
    return n_groups;
}

// Gives the mirror of a domain, creating it on the first call and returning the same one
// afterwards. Flags and settings are carried over and the material and motion are shared by
// pointer, but elements, panels and the cached volume are not taken along.
fem3d_Domain* fem3d_DomainList::add_reflected_domain(fem3d_Domain* d)
{
    if (d->mirror)
        return d->mirror;
    auto* m = new fem3d_Domain();
    // Takes the count before the mirror is added: with three domains listed the mirror becomes
    // number 3. This is a free id as long as the existing ids run from 0 to count - 1.
    m->id = count;
    if (d->name())
        m->set_name(d->name());
    m->material_id = d->material_id;
    m->material = d->material;
    m->motion = d->motion;
    m->conductor_flag = d->conductor_flag;
    m->source_flag = d->source_flag;
    m->displacementcurrent_flag = d->displacementcurrent_flag;
    m->eddycurrent_flag = d->eddycurrent_flag;
    m->coreloss_flag = d->coreloss_flag;
    if (d->is_PMloss())
        m->set_PMloss();
    if (d->is_nonlinear())
        m->set_nonlinear();
    if (d->force_computation())
        m->set_force();
    if (d->energy_computation())
        m->set_energy();
    if (d->flux_computation())
        m->set_flux();
    if (d->sensitivity_analysis())
        m->sensitivity_analysis_set(true);
    if (d->mortar_master())
        m->set_mortar_master(true);
    if (d->heat_computation())
        m->heat_computation_set(true);
    if (d->bem())
        m->set_bem();
    if (d->lorenz())
        m->set_lorenz();
    m->circuit_link = d->circuit_link;
    m->circuit_orientation = d->circuit_orientation;
    m->source_orientation = d->source_orientation;
    m->mv_band_flag = d->mv_band_flag;
    m->remesh_flag = d->remesh_flag;
    // Mirrors are chained through the 3-D link only.
    (tail ? tail->next : head) = m;
    tail = m;
    // Must follow the use of count as the id above, so that the next mirror gets the next number.
    ++count;
    d->mirror = m;
    return m;
}

void fem3d_DomainList::select_coreloss_domains(const int* ids, int n)
{
    select_domains(
        head, ids, n, [](fem3d_Domain& d) { d.unset_coreloss(); },
        [](fem3d_Domain& d) { d.set_coreloss(); });
}

void fem3d_DomainList::select_energy_domains(const int* ids, int n)
{
    select_domains(
        head, ids, n, [](fem3d_Domain& d) { d.unset_energy(); },
        [](fem3d_Domain& d) { d.set_energy(); });
}

void fem3d_DomainList::select_flux_domains(const int* ids, int n)
{
    select_domains(
        head, ids, n, [](fem3d_Domain& d) { d.unset_flux(); },
        [](fem3d_Domain& d) { d.set_flux(); });
}

void fem3d_DomainList::select_force_domains(const int* ids, int n)
{
    select_domains(
        head, ids, n, [](fem3d_Domain& d) { d.unset_force(); },
        [](fem3d_Domain& d) { d.set_force(); });
}

void fem3d_DomainList::delete_domain_list()
{
    // The velocity arrays are released here because the domain's destructor frees only
    // pair_matrix. This has to happen before the chain is deleted.
    for (fem3d_Domain* d = head; d; d = d->next) {
        delete[] d->lorenz_velocity;
        d->lorenz_velocity = nullptr;
    }
    voluna::detail::delete_chain(head);
    // Leaves an empty list that add_domain can fill again, and makes the later call from the
    // destructor harmless.
    head = tail = nullptr;
    count = 0;
}
