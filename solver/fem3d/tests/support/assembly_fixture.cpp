// Box problems and direct solves for the assembly tests.
#include "assembly_fixture.h"

#include "box_mesh.h"
#include "mesh_reading.h"

#include "fem3d_DofList.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"
#include "fem_MSolver.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <utility>

namespace voluna_test {

// The mesh lists get raw pointers into the value vectors sized here, so resizing a vector later
// would leave its list pointing at freed storage.
BoxProblem::BoxProblem(int n, double length_, double scale, int problem_type, int kind)
    : sys(0), length(length_)
{
    if (kind == 0) {
        ombrelix_test::TempFolder folder;
        const std::string path = (folder.path() / "box.prbmsh").string();
        write_box_prbmsh(path, n, length);
        mesh = read_prbmsh_file(path);
    } else {
        mesh = read_prbmsh_text(solid_box_prbmsh_text(kind, n, length));
    }
    mesh->scaling_factor = scale;
    mesh->elements->calc_volume();
    sys.problem_type = problem_type;
    sys.use_direct_solver = true;
    nodal.assign(mesh->points->count, 0.0);
    nodal2.assign(mesh->points->count, 0.0);
    edge.assign(mesh->edges->count, 0.0);
    edge_source.assign(mesh->edges->count, 0.0);
    mesh->points->solution = nodal.data();
    mesh->points->solution2 = nodal2.data();
    mesh->edges->solution = edge.data();
    mesh->edges->source = edge_source.data();
    // add_domain links into this list without a check, so one must exist even when the reader made
    // none.
    if (mesh->domains == nullptr)
        mesh->domains = new fem3d_DomainList;
}

BoxProblem::~BoxProblem()
{
    // The vectors are declared after mesh and so are destroyed before it. Without this the mesh
    // would be torn down holding pointers into freed storage.
    mesh->points->solution = mesh->points->solution2 = nullptr;
    mesh->edges->solution = mesh->edges->source = nullptr;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        el->domain = nullptr;
    bc.delete_bndcd_list();
}

// A given pick takes its elements even from an earlier domain, while an empty one takes only those
// still without any. A catch-all domain therefore has to be added after the specific ones.
fem3d_Domain& BoxProblem::add_domain(int id, std::function<bool(const fem3d_Element*)> pick)
{
    auto* d = new fem3d_Domain;
    d->id = id;
    materials_.push_back(std::make_unique<fem_Material>(3));
    d->set_material(materials_.back().get());
    mesh->domains->add_domain(d);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (pick ? pick(el) : el->domain == nullptr) {
            el->domain = d;
            el->domain_id = id;
            if (d->first_element == nullptr)
                d->first_element = el;
        }
    return *d;
}

fem_Material& BoxProblem::material_of(fem3d_Domain& d)
{
    return *d.material;
}

void BoxProblem::add_dirichlet(int ref, double value)
{
    auto* d = new fem3d_Dirichlet;
    d->id = ref;
    d->value = value;
    bc.dirichlet.append(d);
}

// Call this after the domains and Dirichlet entries are added, since it hands over both lists as
// they stand.
void BoxProblem::assign_references()
{
    mesh->points->assign_dirichlet_reference(&bc, mesh->facets, mesh->domains);
    mesh->edges->assign_dirichlet_reference(&bc, mesh->facets, mesh->domains);
}

void allocate_matrix(Fem_Matrix& m, const fem3d_DofList& list, bool symmetric)
{
    if (symmetric) {
        // The diagonal has its own array, so it is taken off the count: 4 unknowns with 10 entries
        // leave room for 6 off-diagonal terms. The coordinate layout below keeps the full count.
        m.initiation(list.num_dofs, list.non_zero_entries - list.num_dofs);
    } else {
        m.initiation_COO(list.num_dofs, list.non_zero_entries);
        m.coo = true;
    }
    m.symmetric = symmetric;
}

double stored_entry(const Fem_Matrix& m, int i, int j, int set)
{
    if (i == j)
        return set == 1 ? m.diagonal[i] : m.diagonal2[i];
    // The lookup uses the row of the smaller index, so entry (5, 2) is searched as column 5 of row
    // 2.
    if (i > j)
        std::swap(i, j);
    for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
        if (m.col_index[k] == j)
            return set == 1 ? m.terms[k] : m.terms2[k];
    return 0.0;
}

std::vector<double> solve(Fem_Matrix& m)
{
    std::vector<double> x(m.dim, 0.0);
    fem_MSolver solver;
    // GoogleTest allows one stdout capture at a time, so a caller must not hold one here.
    testing::internal::CaptureStdout();
    const int status = solver.direct_solver(&m, x.data(), 0.0, 0, 0, nullptr, 0);
    testing::internal::GetCapturedStdout();
    // A failed status marks the test as failed but does not stop it, and x is still returned.
    EXPECT_EQ(status, 0);
    return x;
}

} // namespace voluna_test
