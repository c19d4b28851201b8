// Link arithmetic of the cut construction and the elimination of a
// dependent cut. A link's terms live in two owned arrays of n_link entries;
// every change builds the new terms first and then swaps the arrays in.
#include "fem2d_Cut.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Terms {
    std::vector<int> ids;
    std::vector<double> coefficients;
};

Terms terms_of(const fem2d_LinkObj* link)
{
    Terms t;
    if (!link)
        return t;
    t.ids.assign(link->cut_ids, link->cut_ids + link->n_link);
    t.coefficients.assign(link->coefficients, link->coefficients + link->n_link);
    return t;
}

// Replaces the link's arrays by the terms (no arrays for none).
void store_terms(fem2d_LinkObj* link, const Terms& t)
{
    const int n = static_cast<int>(t.ids.size());
    int* ids = n ? new int[n] : nullptr;
    double* coefficients = n ? new double[n] : nullptr;
    for (int k = 0; k < n; ++k) {
        ids[k] = t.ids[k];
        coefficients[k] = t.coefficients[k];
    }
    delete[] link->cut_ids;
    delete[] link->coefficients;
    link->cut_ids = ids;
    link->coefficients = coefficients;
    link->n_link = n;
}

// Adds c times every term of the link to result.
void accumulate(fem2d_LinkObj* result, const fem2d_LinkObj* link, double c)
{
    if (!link)
        return;
    for (int k = 0; k < link->n_link; ++k)
        fem2d_Cut::add_link_term(result, link->cut_ids[k], c * link->coefficients[k]);
}

// Coefficient of the term with this id, through *found.
double coefficient_of(const fem2d_LinkObj* link, int id, bool* found)
{
    for (int k = 0; k < link->n_link; ++k) {
        if (link->cut_ids[k] == id) {
            *found = true;
            return link->coefficients[k];
        }
    }
    *found = false;
    return 0.0;
}

} // namespace

void fem2d_Cut::add_link_term(fem2d_LinkObj* link, int id, double c)
{
    if (!link)
        return;
    Terms t = terms_of(link);
    std::size_t k = 0;
    while (k < t.ids.size() && t.ids[k] != id)
        ++k;
    if (k == t.ids.size()) {
        t.ids.push_back(id);
        t.coefficients.push_back(c);
    } else {
        t.coefficients[k] += c;
        if (t.coefficients[k] == 0.0) {
            t.ids.erase(t.ids.begin() + static_cast<std::ptrdiff_t>(k));
            t.coefficients.erase(t.coefficients.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    store_terms(link, t);
}

fem2d_LinkObj* fem2d_Cut::scale_link(const fem2d_LinkObj* link, double x)
{
    auto scaled = std::make_unique<fem2d_LinkObj>();
    Terms t = terms_of(link);
    for (double& c : t.coefficients)
        c *= x;
    store_terms(scaled.get(), t);
    return scaled.release();
}

fem2d_LinkObj* fem2d_Cut::combine_links(const fem2d_LinkObj* a, double x, const fem2d_LinkObj* b,
                                        double alpha, double beta)
{
    auto combined = std::make_unique<fem2d_LinkObj>();
    accumulate(combined.get(), a, beta * x);
    accumulate(combined.get(), b, beta * alpha);
    return combined->n_link ? combined.release() : nullptr;
}

void fem2d_Cut::remove_cut(fem2d_LinkObj* r)
{
    if (!r || r->n_link == 0)
        return;
    const int cut = r->cut_ids[0];
    const double first = r->coefficients[0];
    for (int k = 0; k < r->n_link; ++k)
        r->coefficients[k] /= first;
    std::printf(" cut to be removed = %d, link_residue->n_link=%d\n", cut, r->n_link);
    const fem2d_LinkObj residue(*r); // r may be one of the links changed below

    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!e->link_obj)
            continue;
        bool found = false;
        const double c = coefficient_of(e->link_obj, cut, &found);
        if (!found)
            continue;
        accumulate(e->link_obj, &residue, -c);
        e->n_link = e->link_obj->n_link;
        if (e->n_link == 0) {
            delete e->link_obj;
            e->link_obj = nullptr;
        }
    }
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!e->link_obj)
            continue;
        for (int k = 0; k < e->link_obj->n_link; ++k)
            if (e->link_obj->cut_ids[k] > cut)
                --e->link_obj->cut_ids[k];
    }
    --CUT2D;
}
