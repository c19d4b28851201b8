// The cuts' point label records across two cut builds on one mesh: the
// magnetostatic extraction by current sources (the steady-current dual of
// every port builds its cuts) and then the h-oriented numbering (its cuts
// per conductor) freed a label record twice ("double free" in
// fem3d_Cut::free_point_labels, which took a record's owner from the
// points' label flags). The second numbering now ends with its unknowns.
#include "box_mesh.h"
#include "magnetic_ports.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two bars of 1 m^2 (2 x 2 cells) across a 5 m box of 10^3 cells, each a
// port from its bottom cap (7, 9) to its top (8, 10); n x A = 0 on the box.
std::unique_ptr<voluna_test::MagneticPorts> two_bars()
{
    auto c = std::make_unique<voluna_test::MagneticPorts>(
        [](const std::string& path) {
            voluna_test::write_box_domains_prbmsh(path, 10, 5.0, [](int i, int j, int) {
                return (i == 2 || i == 3) && (j == 2 || j == 3)   ? 1
                       : (i == 6 || i == 7) && (j == 4 || j == 5) ? 3
                                                                  : 2;
            });
        },
        std::vector<double>{1e6, 0.0, 1e6}, std::vector<int>{1, 2, 3, 4, 5, 6});
    for (fem3d_Facet* f = c->mesh->facets->head; f; f = f->next) {
        if (f->ref != 5 && f->ref != 6)
            continue;
        const int d = f->elem[0] ? f->elem[0]->domain_id : 2;
        if (d != 2)
            f->ref = (d == 1 ? 7 : 9) + (f->ref == 6 ? 1 : 0);
    }
    c->add_port("first", {7}, {8});
    c->add_port("second", {9}, {10});
    c->sys.tolerance = 1e-14;
    c->sys.max_iterations = 20000;
    c->sys.bndcd_list->out_ref = 11;
    Fem3d_Mesh* mesh = c->mesh.get();
    mesh->panels = new fem3d_PanelList;
    fem3d_PanelList::build_panel_list(mesh->panels, mesh->facets, 0);
    for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
        for (int side = 0; side < 2; ++side)
            if (p->first_facet && p->first_facet->elem[side]) {
                p->side_domain[side] = p->first_facet->elem[side]->domain;
                p->side_index[side] = p->side_domain[side]->id;
            }
    return c;
}

} // namespace

TEST(CutLabels, AnHOrientedNumberingAfterTheCurrentSourceExtractionFreesEachRecordOnce)
{
    auto c = two_bars();
    c->sys.problem_type = 2;
    c->sys.formulation = 0;
    c->sys.port_extraction = 1;
    fem3d_CircuitExtraction x;
    x.fem3d_sys = &c->sys;
    x.fem3d_mesh = c->mesh.get();
    testing::internal::CaptureStdout();
    const int status = x.inductance_extraction_with_external_port();
    c->sys.problem_type = 3;
    c->sys.formulation = 1;
    for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
        if (d->is_conductor())
            d->set_eddycurrent();
    fem3d_EddyCurrent ec;
    ec.fem3d_sys = &c->sys;
    ec.fem3d_mesh = c->mesh.get();
    fem3d_DofList dofs(&c->sys, c->mesh.get());
    ec.h_oriented_variable_management(dofs);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
    EXPECT_GT(c->entry(0, 0), 0.0);
    EXPECT_GT(dofs.num_dofs, 0);
}
