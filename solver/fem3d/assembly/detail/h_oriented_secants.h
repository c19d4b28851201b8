// The permeability that the nonlinear h-oriented assemblies give each kept
// element of a fixed-point pass, walked in mesh order by rank 0's assembly
// and by the distributed steps (which send it per tetrahedron): 0 (the
// material's own) outside the saturable domains; in the first pass B / h
// at the element's stored field strength (0 while that is 0); later the
// secant B(h) / h of the present field (field_secant.h) at the centre, or
// at the local corner 0 in the static form, its h stored on the element.
#pragma once

#include "assembly/detail/field_secant.h"

class fem3d_Element;
class fem3d_Tetra;

namespace voluna::detail {

// The field an assembly reads: the points' potential, the edge-borne
// values and the edge values (the equation's node_value, edge_value and
// edge_value_b), and the length scale L.
struct HOrientedField {
    const double* nodal;
    const double* edge_nodal;
    const double* edge;
    double L;
};

// The tetrahedron of a saturable element; another shape is refused with
// yException3D (11, 0), not available.
fem3d_Tetra& saturable_tetra(const fem3d_Element* el);

// The permeability the last pass gave el: 0 (the material's own) outside
// the saturable domains and while its stored field strength is 0, else B /
// h at that strength, as a first pass takes it. Loads formed after a pass
// take it, so that they meet the pass's matrix at the same permeability.
double stored_field_permeability(const fem3d_Element* el);

class HOrientedSecants {
public:
    // Pass `step` (1 the first) of the steps' form, or of the static form.
    HOrientedSecants(int step, bool static_form, const HOrientedField& field);

    // The permeability (H/m) of the next kept element el, as above. A
    // missing curve or a permeability that is not positive and finite
    // throws yException3D naming the domain. The static form prints its
    // first two secants.
    double permeability(fem3d_Element* el);
    // The static form's line of a first pass's coefficient (the element
    // matrix's, H/m times L) when el, the element just walked, is saturable
    // and among the first 11 walked.
    void print_coefficient(const fem3d_Element* el, double coefficient) const;
    // The last secant evaluated.
    const FieldSecant& secant() const { return secant_; }

private:
    int step_;
    bool static_form_;
    HOrientedField field_;
    int walked_ = 0;
    int printed_ = 0;
    FieldSecant secant_;
};

} // namespace voluna::detail
