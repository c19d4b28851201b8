/*
 * Turns element values into values at points and a whole-mesh total, and marks the points where
 * current-carrying regions end. A PointMeans is built for the number of points, fed through add
 * and read by store, which writes into a record that must already hold that many values.
 * split_current_interface works across calls: the caller's counter and the points' aux_index carry
 * the numbering from one element to the next, so a point is free only while its aux_index is
 * negative. The last two functions judge a query by problem type, formulation and quantity name.
 */
#include "driver/detail/wrapper_fields.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"

#include <cstring>

namespace voluna::detail {

void shape_record(KOR::FieldQuantityValue& record, int m, int n)
{
    record.clear();
    record.values = nullptr;
    record.Init(m, n);
}

PointMeans::PointMeans(int n)
    : sum(static_cast<std::size_t>(n), 0.0), weight(static_cast<std::size_t>(n), 0.0)
{
}

void PointMeans::add(const fem3d_Element& el, double value, const double* weights)
{
    for (int k = 0; k < el.n_vertices; ++k) {
        // The id indexes both arrays unchecked, so point ids must lie in 0 .. n-1.
        const auto p = static_cast<std::size_t>(el.vertices[k]->id);
        sum[p] += value * weights[k];
        weight[p] += weights[k];
    }
}

void PointMeans::add(const fem3d_Element& el, double value)
{
    const double ones[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    add(el, value, ones);
}

void PointMeans::store(KOR::FieldQuantityValue& record) const
{
    // A point that no element reached has weight 0 and gets 0 instead of a division by zero.
    // Unweighted values 2 and 4 at one point give 6 / 2 = 3.
    for (std::size_t p = 0; p < sum.size(); ++p)
        record.values[p] = weight[p] != 0.0 ? sum[p] / weight[p] : 0.0;
}

double energy_domain_sum(const Fem3d_Mesh& mesh)
{
    double total = 0.0;
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        if (d->energy_computation())
            total += d->energy;
    return total;
}

bool carries_current(const fem3d_Element* el)
{
    return el && el->domain && (el->domain->is_conductor() || el->domain->is_eddycurrent());
}

void split_current_interface(fem3d_Element& el, int& counter)
{
    if (!carries_current(&el))
        return;
    for (int k = 0; k < el.n_facets; ++k) {
        const fem3d_Facet* f = el.facets[k];
        if (f == nullptr)
            continue;
        // The element may sit in either slot of the facet. On the outer boundary the other slot is
        // null, which carries_current answers with false, so those facets are numbered too.
        const fem3d_Element* other = f->elem[0] == &el ? f->elem[1] : f->elem[0];
        if (carries_current(other))
            continue;
        for (int m = 0; m < f->n_points; ++m)
            if (f->points[m]->aux_index < 0)
                f->points[m]->aux_index = counter++;
    }
}

bool nodal_primal_road(const Fem3d_Sys& sys)
{
    const int type = sys.problem_type;
    return sys.formulation == 0 && (type == 0 || type == 1 || type == 11 || type == 12);
}

bool query_reads_kept_facets(const Fem3d_Sys& sys, const char* name)
{
    if (!nodal_primal_road(sys) || name == nullptr)
        return false;
    for (const char* lean : {"Potential", "Temp", "E_Field", "Mag_E", "ComplexMag_E", "D_Field",
                             "Mag_D", "ComplexMag_D", "J_Field", "Mag_J", "ComplexMag_J", "energy",
                             "Ohmic_Loss", "Total_OhmLoss"})
        if (std::strcmp(name, lean) == 0)
            return true;
    return false;
}

} // namespace voluna::detail
