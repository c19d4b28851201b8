// The M2M and L2L steps of the fast multipole product, applied with the
// tree's tables (bem_FmmCluster_expansions.cpp).
#pragma once

class bem_FmmCluster;

namespace voluna::detail {

// parent_multipole += the child's multipole expansion shifted to the parent.
void fmm_add_m2m(const bem_FmmCluster& child, double* parent_multipole);
// child.local += the parent's local expansion shifted to the child.
void fmm_add_l2l(const double* parent_local, bem_FmmCluster& child);

} // namespace voluna::detail
