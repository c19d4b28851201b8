// The link matrix of the conductor cuts: row r holds, for the r-th linked
// cut edge of the mesh (and last the first linked edge of the first Neumann
// boundary), the coefficient of each cut's current. n_cuts + 1 rows of
// n_cuts values; a matrix built before is freed when a new one is built.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kLinkType = 11;
constexpr int kLinkCode = 26;

using Rows = std::vector<std::vector<double>>;

// The edge's link entries into row r of rows; each printed with prefix.
void fill_row(const fem2d_Edge& e, int r, int n_cuts, const char* prefix, Rows& rows)
{
    if (r > n_cuts)
        throw yException2D(kLinkType, kLinkCode,
                           "link matrix: edge %d would take row %d of the %d rows of %d cuts", e.id,
                           r + 1, n_cuts + 1, n_cuts);
    const fem2d_LinkObj& links = *e.link_obj;
    for (int j = 0; j < links.n_link; ++j) {
        const int cut = links.cut_ids[j];
        const double c = links.coefficients[j];
        std::printf("%s%d, %f;", prefix, cut, c);
        if (cut < 1 || cut > n_cuts)
            throw yException2D(kLinkType, kLinkCode,
                               "link matrix: edge %d names cut %d, outside 1 .. %d", e.id, cut,
                               n_cuts);
        rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(cut - 1)] = c;
    }
    std::printf("\n");
}

bool has_links(const fem2d_Edge& e)
{
    return e.n_link > 0 && e.link_obj && e.link_obj->n_link > 0;
}

} // namespace

void fem2d_FieldCircuit::link_matrix_generation(fem2d_BndcdList* bndcd_list)
{
    if (!bndcd_list || !bndcd_list->neumann_head)
        throw yException2D(kLinkType, kLinkCode,
                           "link matrix: the boundary list has no Neumann entry");
    if (n_cuts < 0)
        throw yException2D(kLinkType, kLinkCode, "link matrix: %d cuts", n_cuts);
    Rows rows(static_cast<std::size_t>(n_cuts) + 1,
              std::vector<double>(static_cast<std::size_t>(n_cuts), 0.0));
    int r = 0;
    for (const fem2d_Edge* e = fem2d_mesh->edges->head; e; e = e->next) {
        if (e->conductor_mark != 1 || !has_links(*e))
            continue;
        std::printf(" eg->id=%d, eg->ref=%d, eg->label=%d eg->n_link=%d\n", e->id, e->reference,
                    e->label, e->n_link);
        fill_row(*e, r, n_cuts, "  ", rows);
        e->p1->info();
        ++r;
    }
    const int neumann_ref = bndcd_list->neumann_head->id;
    for (const fem2d_Edge* e = fem2d_mesh->edges->head; e; e = e->next) {
        if (e->reference != neumann_ref || !has_links(*e))
            continue;
        std::printf(" eg->id=%d, eg_sign=%d, eg->ref=%d, eg->label=%d eg->n_link=%d\n", e->id,
                    e->triangle1 ? 1 : -1, e->reference, e->label, e->n_link);
        fill_row(*e, r, n_cuts, "neumman  ", rows);
        break;
    }
    for (int i = 0; i <= n_cuts; ++i) {
        std::printf(" %d ", i);
        for (double v : rows[static_cast<std::size_t>(i)])
            std::printf(" %f ", v);
        std::printf(" \n");
    }
    auto matrix = std::make_unique<double*[]>(static_cast<std::size_t>(n_cuts) + 1);
    for (int i = 0; i <= n_cuts; ++i) {
        matrix[static_cast<std::size_t>(i)] =
            new double[static_cast<std::size_t>(n_cuts > 0 ? n_cuts : 1)]();
        std::copy(rows[static_cast<std::size_t>(i)].begin(),
                  rows[static_cast<std::size_t>(i)].end(), matrix[static_cast<std::size_t>(i)]);
    }
    free_link_matrix();
    link_matrix = matrix.release();
}

double** fem2d_FieldCircuit::get_link_matrix(int k)
{
    if (!link_matrix)
        throw yException2D(kLinkType, kLinkCode, "link matrix: none has been generated");
    if (k < 0 || k > n_cuts)
        throw yException2D(kLinkType, kLinkCode, "link matrix: row %d outside 0 .. %d", k, n_cuts);
    auto rows = std::make_unique<double*[]>(static_cast<std::size_t>(n_cuts > 0 ? n_cuts : 1));
    for (int i = 0, out = 0; i <= n_cuts; ++i) {
        if (i == k)
            continue;
        rows[static_cast<std::size_t>(out)] = new double[static_cast<std::size_t>(n_cuts)];
        std::copy(link_matrix[i], link_matrix[i] + n_cuts, rows[static_cast<std::size_t>(out)]);
        ++out;
    }
    return rows.release();
}
