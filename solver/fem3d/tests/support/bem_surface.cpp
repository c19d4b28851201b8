/*
 * Reads the surface mesh from a string through an in-memory stream, with the parser's output
 * captured, then sets each facet's normal and potential base before the facet sizes are computed.
 */
#include "bem_surface.h"

#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace voluna_test {

BemSurface::BemSurface(std::string text)
{
    FILE* file = fmemopen(text.data(), text.size(), "r");
    testing::internal::CaptureStdout();
    parser.read_prbmsh(file, false);
    testing::internal::GetCapturedStdout();
    std::fclose(file);
    mesh = parser.bem_mesh;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->bem_next) {
        f->get_outer_normal();
        f->set_scalar_potential_base();
    }
    mesh->set_facet_sizes();
}

} // namespace voluna_test
