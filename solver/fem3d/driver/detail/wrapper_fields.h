// Steps shared by the run wrapper's field and loss evaluators: shaping a
// result record, means of element values at the points and the interface
// copies of the points of current-carrying domains.
#pragma once

#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Element;
namespace KOR {
class FieldQuantityValue;
}

namespace voluna::detail {

// A fresh zeroed m x n record (earlier values released).
void shape_record(KOR::FieldQuantityValue& record, int m, int n);

// Weighted sums of element values at the points (by point id), divided by
// their weights where these are not 0.
struct PointMeans {
    std::vector<double> sum;
    std::vector<double> weight;
    explicit PointMeans(int n);
    // weights: one per vertex of the element.
    void add(const fem3d_Element& el, double value, const double* weights);
    void add(const fem3d_Element& el, double value);
    // Means into record.values[0 .. n).
    void store(KOR::FieldQuantityValue& record) const;
};

// The sum of the integrated totals (fem_Domain::energy) of the domains with
// the energy flag.
double energy_domain_sum(const Fem3d_Mesh& mesh);

// An element of a conductor or eddy-current domain.
bool carries_current(const fem3d_Element* el);
// Gives every vertex of el's facets that lie between el (a current-carrying
// element) and an element that carries none, or the outside, an interface
// copy: its aux_index becomes counter, counter + 1, ... in the order met; a
// vertex that has one keeps it. Nothing for an element that carries none.
void split_current_interface(fem3d_Element& el, int& counter);

// A nodal primal solve (electrostatic, steady current, heat), whose
// potential or temperature, E, D and J, energy and ohmic loss read only the
// facets a nodal read keeps (those with a reference, on the boundary and
// between domains): their queries leave a partial facet list partial.
bool nodal_primal_road(const Fem3d_Sys& sys);
// Whether the query of quantity `name` is one of those on such a road.
bool query_reads_kept_facets(const Fem3d_Sys& sys, const char* name);

} // namespace voluna::detail
