// Domain list: identification of the domains' kinds, circuit binding,
// grouping of the triangle list by domain, areas, the post-processing
// selections and look-ups.
#include "fem2d_DomainList.h"

#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Circuit_Port.h"
#include "yException2D.h"

#include "detail/list_chain.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int kLastSensitiveId = 7; // domains 0 to 7 take part in sensitivity runs
constexpr int kNonlinearElementDofs = 3;
constexpr int kDomainErrorType = 1;
constexpr int kDomainErrorCode = 1;

// A null list or a count of zero or less lists nothing, so a selection made with an empty list
// clears every domain and sets none.
bool listed(const int* ids, int n, int id)
{
    return ids && n > 0 && std::find(ids, ids + n, id) != ids + n;
}

// Each domain is cleared before its id is looked up, so a new selection replaces the former one
// instead of adding to it. Ids that match no domain are passed over silently.
template <class Clear, class Set>
void select(fem2d_Domain* head, const int* ids, int n, Clear clear, Set set)
{
    for (fem2d_Domain* d = head; d; d = d->next) {
        clear(*d);
        if (listed(ids, n, d->id))
            set(*d);
    }
}
} // namespace

// Throws at the first domain without a material; the domains before it are then already identified
// and n_eddy_current holds only their count.
void fem2d_DomainList::identify_domains()
{
    // Counted afresh, so that a repeated call does not add to the former total.
    n_eddy_current = 0;
    for (fem2d_Domain* d = head; d; d = d->next) {
        if (!d->material)
            throw yException2D(kDomainErrorType, kDomainErrorCode,
                               "identify_domains error! domain %d has no material.", d->id);
        d->conductor_identification();
        d->nonlinear_identification();
        if (d->id >= 0 && d->id <= kLastSensitiveId)
            d->sensitivity_analysis_set(true);
        if (d->is_nonlinear()) {
            d->set_num_edge_dofs(0);
            d->set_num_element_dofs(kNonlinearElementDofs);
        }
        if (d->is_eddycurrent())
            ++n_eddy_current;
    }
}

// The first circuit that claims a domain wins, and its sign (1 or -1) becomes the circuit
// direction. A domain that no circuit claims keeps the binding it had.
void fem2d_DomainList::assign_circuits(fem2d_CircuitList* circuits)
{
    if (!circuits)
        return;
    for (fem2d_Domain* d = head; d; d = d->next) {
        for (fem_Circuit* c = circuits->head; c; c = c->next) {
            const int side = c->is_domain_id(d->id);
            if (side == 1 || side == -1) {
                d->set_circuit(c);
                d->set_circuit_dir(side);
                break;
            }
        }
    }
}

// Relinks the one triangle list so that each domain's triangles are consecutive, reachable from
// first_triangle for num_triangles steps. With domains 1, 2 and triangles A(2), B(1), C(2), D(9)
// the list becomes B, A, C, D: domain 2 starts at A with 2 triangles, and count is 4.
void fem2d_DomainList::group_triangles_by_domain(fem2d_TriangleList* triangles)
{
    if (!triangles)
        return;
    // A single domain with remesh() true leaves the whole list as it is.
    for (fem2d_Domain* d = head; d; d = d->next)
        if (d->remesh())
            return;
    // The snapshot keeps the original order; the chain itself cannot be walked while its links are
    // rewritten.
    std::vector<fem2d_Triangle*> all;
    all.reserve(static_cast<std::size_t>(std::max(triangles->count, 0)));
    for (fem2d_Triangle* t = triangles->head; t; t = t->next)
        all.push_back(t);
    // With all links cut, a non-null next means "already chained". The chain's tail has a null
    // next too, hence the extra comparison with chain_tail below.
    for (fem2d_Triangle* t : all)
        t->next = nullptr;

    fem2d_Triangle* chain_head = nullptr;
    fem2d_Triangle* chain_tail = nullptr;
    int chained = 0;
    for (fem2d_Domain* d = head; d; d = d->next) {
        d->first_triangle = nullptr;
        d->num_triangles = 0;
        // Every domain scans all triangles, so the cost is domains times triangles. A second
        // domain with the same id finds them all taken and keeps a null first_triangle and a count
        // of 0.
        for (fem2d_Triangle* t : all) {
            if (t->domain_index != d->id || t->next || t == chain_tail)
                continue; // other domain, or already chained by an earlier domain of the same id
            (chain_tail ? chain_tail->next : chain_head) = t;
            chain_tail = t;
            if (!d->first_triangle)
                d->first_triangle = t;
            ++d->num_triangles;
            ++chained;
        }
    }
    // Triangles of no domain stay at the end, in their order, so the list
    // still holds (and frees) them and the domain check can report them.
    for (fem2d_Triangle* t : all) {
        if (t->next || t == chain_tail)
            continue;
        (chain_tail ? chain_tail->next : chain_head) = t;
        chain_tail = t;
        ++chained;
    }
    triangles->head = chain_head;
    triangles->tail = chain_tail;
    triangles->count = chained;
}

void fem2d_DomainList::compute_areas(fem2d_TriangleList* triangles)
{
    for (fem2d_Domain* d = head; d; d = d->next)
        d->compute_area(triangles);
}

void fem2d_DomainList::set_force_domains(const int* ids, int n)
{
    select(
        head, ids, n, [](fem2d_Domain& d) { d.unset_force(); },
        [](fem2d_Domain& d) { d.set_force(); });
}

void fem2d_DomainList::set_flux_domains(const int* plus_ids, int n_plus, const int* minus_ids,
                                        int n_minus)
{
    // The minus list is tested last, so a domain in both lists ends with direction -1.
    for (fem2d_Domain* d = head; d; d = d->next) {
        d->unset_flux();
        if (listed(plus_ids, n_plus, d->id)) {
            d->set_flux();
            d->set_flux_direction(1);
        }
        if (listed(minus_ids, n_minus, d->id)) {
            d->set_flux();
            d->set_flux_direction(-1);
        }
    }
}

void fem2d_DomainList::set_energy_domains(const int* ids, int n)
{
    select(
        head, ids, n, [](fem2d_Domain& d) { d.unset_energy(); },
        [](fem2d_Domain& d) { d.set_energy(); });
}

void fem2d_DomainList::set_coreloss_domains(const int* ids, int n)
{
    select(
        head, ids, n, [](fem2d_Domain& d) { d.unset_coreloss(); },
        [](fem2d_Domain& d) { d.set_coreloss(); });
}

// The number found is added to the caller's count_, so a fresh query starts from 0. The array
// comes from new[] and belongs to the caller; if count_ stays at 0, ids is not touched.
void fem2d_DomainList::force_domain_ids(int& count_, int*& ids) const
{
    for (const fem2d_Domain* d = head; d; d = d->next)
        if (d->force_computation())
            ++count_;
    if (count_ <= 0)
        return;
    ids = new int[count_]();
    int k = 0;
    for (const fem2d_Domain* d = head; d && k < count_; d = d->next)
        if (d->force_computation())
            ids[k++] = d->id;
}

void fem2d_DomainList::delete_domain_list()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}

fem2d_Domain* fem2d_DomainList::get_domain_by_id(int id) const
{
    // A linear search: the first domain with the id wins, and null means there is none.
    for (fem2d_Domain* d = head; d; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

// Sums the areas of the domains in pid_0 whose pid_1 entry is positive: pid_0 = {3, 4, 5} with
// pid_1 = {1, 0, 2} adds domains 3 and 5. A null port or array gives 0.
double fem2d_DomainList::port_conductor_area(const fem_Circuit_Port* port) const
{
    if (!port || !port->pid_0 || !port->pid_1)
        return 0.0;
    // The arrays are read in pairs, so the shorter one sets the limit.
    const int n = std::min(port->count_0, port->count_1);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (port->pid_1[i] <= 0)
            continue;
        const fem2d_Domain* d = get_domain_by_id(port->pid_0[i]);
        if (!d)
            throw yException2D(kDomainErrorType, kDomainErrorCode,
                               "port_conductor_area error! domain %d not defined.", port->pid_0[i]);
        // The stored area is used as it stands; nothing is recomputed here.
        sum += d->area;
    }
    return sum;
}
