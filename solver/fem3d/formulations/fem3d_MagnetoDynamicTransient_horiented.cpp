// The h-oriented steps of the transient magnetics.
#include "fem3d_MagnetoDynamicTransient.h"

#include "assembly/detail/unavailable.h"

void fem3d_MagnetoDynamicTransient::h_oriented_solver()
{
    voluna::detail::not_available("the h-oriented transient magnetics");
}

void fem3d_MagnetoDynamicTransient::free_cut_tables()
{
    for (int e = 0; e < cut_rows_; ++e) {
        delete[] (edge_cut_ids ? edge_cut_ids[e] : nullptr);
        delete[] (edge_cut_coefs ? edge_cut_coefs[e] : nullptr);
    }
    delete[] edge_cut_ids;
    delete[] edge_cut_coefs;
    edge_cut_ids = nullptr;
    edge_cut_coefs = nullptr;
    cut_rows_ = 0;
    num_cuts = 0;
}
