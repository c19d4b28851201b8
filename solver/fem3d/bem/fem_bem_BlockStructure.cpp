// The block rows of a coupled boundary-element system. Kind 1 gives every
// panel occurrence of a boundary-element domain a row: a Dirichlet panel
// and the first occurrence of an interface the side-B row (test functions
// per facet, the flux unknowns), a Neumann panel and the second occurrence
// of an interface the side-A row (test functions per vertex, the potential
// unknowns). Kind 2 has the three rows of a finite-element region with a
// boundary-element exterior. With the method "fem_bem_fmm" a kind-1
// panel of 256 facets or more with itself takes tree operators, its double
// layer with half its local term beside it (a second coupling of the same
// column, or a part of the source); other pairs stay dense.
#include "fem_bem_BlockStructure.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "bem_FmmTree.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "bem_PanelInteraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Facet.h"
#include "fem3d_Panel.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"

#include "bem/detail/block_errors.h"
#include "bem/detail/fmm_operator.h"
#include "bem/detail/panel_pairs.h"

#include <cstdio>
#include <memory>

namespace vd = voluna::detail;

namespace {

constexpr double kEpsilon0 = 8.8541878176e-12;
constexpr double kInvFourPi = 0.07957747154594767;

int material_count(const Fem3d_Sys* sys)
{
    return sys && sys->material_list ? sys->material_list->count : 0;
}

// The panel's position in the domain's vector, found by id.
int panel_position(const fem3d_Domain* d, const fem3d_Panel* p)
{
    for (std::size_t i = 0; i < d->panels.size(); ++i)
        if (d->panels[i]->id == p->id)
            return static_cast<int>(i);
    vd::refuse_block_structure();
}

// The facets of D's panels take D's outward normal (several materials).
void orient_towards_domain(const fem3d_Domain* d)
{
    for (const fem3d_Panel* p : d->panels) {
        const int offset = p->side_index[0] == d->id ? 0 : 3;
        fem3d_Facet* f = p->first_facet;
        for (int k = 0; k < p->n_facets && f != nullptr; ++k, f = f->bem_next)
            for (int j = 0; j < 3; ++j)
                f->on[j] = f->side_normals[offset + j];
    }
}

constexpr int kFastMultipoleMethod = 4; // "fem_bem_fmm"
// Smaller panels stay dense: their trees' leaves would be smaller than
// their facets (8 facets gave 4e-3 off the dense product), for no gain.
constexpr int kTreeFacets = 256;

// The source of a tree's double layer Q, which leaves out the local term:
// (Q + local) of the panel's known value, local holding half the term.
double* source_with_local_term(const bem_PanelInteraction* r, const fem3d_Panel* panel)
{
    std::unique_ptr<double[]> q(r->Q->panel_source(panel));
    const std::unique_ptr<double[]> m(r->local->panel_source(panel));
    for (int i = 0; i < r->Q->rows; ++i)
        q[i] += m[i];
    return q.release();
}

} // namespace

fem_bem_Block::~fem_bem_Block()
{
    for (double* s : sources)
        delete[] s;
}

fem_bem_BlockStructure::~fem_bem_BlockStructure()
{
    while (first_block != nullptr) {
        fem_bem_Block* const next = first_block->next;
        // The panel's row links end with the rows.
        if (fem3d_Panel* p = first_block->panel)
            for (void*& link : p->aux_pointers)
                if (link == first_block)
                    link = nullptr;
        delete first_block;
        first_block = next;
    }
    delete pair_record;
}

void fem_bem_BlockStructure::build_blocks()
{
    first_block = last_block = new fem_bem_Block;
    num_blocks = 0;
    if (kind == 2) {
        for (int i = 1; i < 3; ++i) {
            last_block->next = new fem_bem_Block;
            last_block = last_block->next;
            last_block->index = i;
        }
        num_blocks = 3;
        std::printf("Number of blocks in the system is %d.\n", num_blocks);
        return;
    }
    fem3d_DomainList* domains = mesh ? mesh->domains : nullptr;
    for (fem3d_Domain* d = domains ? domains->head : nullptr; d != nullptr; d = d->next) {
        if (!d->bem())
            continue;
        for (std::size_t i = 0; i < d->panels.size();) {
            fem3d_Panel* p = d->panels[i];
            if (p->kind == 0) {
                d->panels.erase(d->panels.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (p->kind < 1 || p->kind > 3)
                vd::refuse_block_structure();
            if (num_blocks > 0) {
                last_block->next = new fem_bem_Block;
                last_block = last_block->next;
                last_block->index = num_blocks;
            }
            fem_bem_Block* row = last_block;
            row->domain = d;
            row->panel = p;
            if (p->kind == 1) {
                p->aux_pointers[0] = row; // side A
                row->side = 0;
                p->kind = 0;
            } else {
                p->aux_pointers[1] = row; // side B
                row->side = 1;
                p->kind = p->kind == 3 ? 1 : 0;
            }
            ++num_blocks;
            ++i;
        }
    }
    std::printf("Number of blocks in the system is %d.\n", num_blocks);
}

void fem_bem_BlockStructure::set_panel_blocks()
{
    const bool several = material_count(sys) >= 3;
    const bool fmm = sys != nullptr && sys->bem_method == kFastMultipoleMethod;
    int previous = -1;
    for (fem_bem_Block* row = num_blocks > 0 ? first_block : nullptr; row != nullptr;
         row = row->next) {
        fem3d_Domain* const d = row->domain;
        if (d == nullptr || row->panel == nullptr || d->material == nullptr)
            vd::refuse_block_structure();
        vd::PanelPairs* const group = vd::panel_pairs(d);
        if (group == nullptr)
            vd::refuse_block_structure();
        const double eps_r = d->material->get_material(static_cast<short>(0)) / kEpsilon0;
        const int i0 = panel_position(d, row->panel);
        if (several && d->id != previous) {
            orient_towards_domain(d);
            previous = d->id;
        }
        for (std::size_t k = 0; k < d->panels.size(); ++k) {
            const fem3d_Panel* pk = d->panels[k];
            bem_PanelInteraction* r = group->pair(i0, static_cast<int>(k));
            if (row->side == 1)
                r->test_side = 1;
            auto* side_a = static_cast<fem_bem_Block*>(pk->aux_pointers[0]);
            auto* side_b = static_cast<fem_bem_Block*>(pk->aux_pointers[1]);
            const bool tree = fmm && static_cast<int>(k) == i0 && r->first_mesh == r->second_mesh &&
                              r->first_mesh->n_facets >= kTreeFacets;
            if (tree) {
                vd::build_electrostatic_fmm_blocks(*r);
                r->local->scale(0.5); // the dense Q is the tree's Q plus half the local term
            } else {
                r->build_dense_blocks(1, 0, 1);
            }
            if (several && pk->side_index[0] != d->id)
                r->P->scale(-1.0);
            if (side_b != nullptr) {
                row->partners.push_back(side_b->index);
                row->matrices.push_back(r->P);
            } else {
                row->sources.push_back(r->P->panel_source(pk));
            }
            if (side_a != nullptr) {
                r->Q->scale(-eps_r);
                row->partners.push_back(side_a->index);
                row->matrices.push_back(r->Q);
                if (tree) {
                    r->local->scale(-eps_r);
                    row->partners.push_back(side_a->index);
                    row->matrices.push_back(r->local);
                }
            } else {
                r->Q->scale(eps_r);
                if (tree)
                    r->local->scale(eps_r);
                row->sources.push_back(tree ? source_with_local_term(r, pk)
                                            : r->Q->panel_source(pk));
            }
        }
    }
}

void fem_bem_BlockStructure::set_block(Fem_Matrix* fem, bool fmm, int max_sparse_power,
                                       int num_level, fem_bem_BlockStructure* share)
{
    if (kind != 2 || first_block == nullptr || first_block->next == nullptr ||
        first_block->next->next == nullptr)
        vd::refuse_block_structure();
    fem_bem_Block* const row0 = first_block;
    fem_bem_Block* const row1 = row0->next;
    fem_bem_Block* const row2 = row1->next;
    row0->fem_matrix = fem;
    row0->index = 0;
    row0->partners.push_back(1);
    delete pair_record;
    pair_record = new bem_PanelInteraction;
    pair_record->first_mesh = pair_record->second_mesh = bem_mesh;
    pair_record->test_side = 1;
    pair_record->local_term = 1;
    if (fmm) {
        pair_record->max_sparse_power = max_sparse_power;
        pair_record->num_level = num_level;
        if (share != nullptr) { // the record releases the shared one: it moves here
            pair_record->shared = share->pair_record;
            share->pair_record = nullptr;
        }
        pair_record->build_fmm_blocks(1, 0, 2);
    } else {
        pair_record->build_dense_blocks(1, 0, 2);
    }
    row1->index = 1;
    row1->partners.push_back(2);
    row1->matrices.push_back(fmm ? pair_record->q_tree->matrix : pair_record->Q);
    row1->scales.push_back(kInvFourPi);
    if (fmm) {
        row1->partners.push_back(~2);
        row1->matrices.push_back(pair_record->local);
        row1->scales.push_back(0.5);
    }
    row2->index = 2;
    row2->partners.push_back(1);
    row2->matrices.push_back(pair_record->local);
    row2->scales.push_back(-1.0);
    row2->partners.push_back(2);
    row2->matrices.push_back(fmm ? pair_record->p_tree->matrix : pair_record->P);
    row2->scales.push_back(single_layer_scale);
}

void fem_bem_BlockStructure::set_fem_block(Fem_Matrix* fem, bool fmm)
{
    set_block(fem, fmm, 0, 0, nullptr);
}
