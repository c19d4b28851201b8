// Link algebra and counters of the cut builder (see cut_terms.h).
#include "cut_terms.h"

#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"

namespace voluna::detail {

namespace {
int g_cut = 0;
int g_label = 1;
} // namespace

int& cut_counter()
{
    return g_cut;
}

int& label_counter()
{
    return g_label;
}

void reset_cut_counters()
{
    g_cut = 0;
    g_label = 1;
}

// The terms are copied, so they stay valid after set_terms deletes the record they came from.
CutTerms terms_of(const fem3d_EdgeLink* link)
{
    CutTerms t;
    if (link == nullptr)
        return t;
    t.reserve(static_cast<std::size_t>(link->n));
    for (int j = 0; j < link->n; ++j)
        t.push_back({link->ids[j], link->coeffs[j]});
    return t;
}

CutTerms terms_of(const fem3d_Edge& e)
{
    return terms_of(e.links);
}

fem3d_EdgeLink* new_link(const CutTerms& t)
{
    if (t.empty())
        return nullptr;
    auto* link = new fem3d_EdgeLink();
    link->n = static_cast<int>(t.size());
    link->ids = new int[t.size()];
    link->coeffs = new double[t.size()];
    for (std::size_t j = 0; j < t.size(); ++j) {
        link->ids[j] = t[j].id;
        link->coeffs[j] = t[j].coeff;
    }
    return link;
}

void set_terms(fem3d_Edge& e, const CutTerms& t)
{
    // The old record is deleted, so no two edges may share one. n_links must follow the new
    // record's length, 0 for none.
    delete e.links;
    e.links = new_link(t);
    e.n_links = e.links ? e.links->n : 0;
}

bool has_links(const fem3d_Edge& e)
{
    return e.links != nullptr && e.links->n > 0;
}

double coefficient(const CutTerms& t, int id)
{
    for (const CutTerm& c : t)
        if (c.id == id)
            return c.coeff;
    return 0.0;
}

void add_link_term(CutTerms& t, int id, double x)
{
    for (auto it = t.begin(); it != t.end(); ++it)
        if (it->id == id) {
            // erase invalidates the iterator, so the loop must end right after it. Adding -2 to a
            // coefficient of 2 removes the term.
            it->coeff += x;
            if (it->coeff == 0.0)
                t.erase(it);
            return;
        }
    if (x != 0.0)
        t.push_back({id, x});
}

CutTerms scale_link(const CutTerms& A, double x)
{
    CutTerms r;
    for (const CutTerm& c : A)
        if (c.coeff * x != 0.0)
            r.push_back({c.id, c.coeff * x});
    return r;
}

CutTerms combine_links(const CutTerms& A, double x, const CutTerms& B, double a, double b)
{
    // With A = {1: 2}, x = 1, B = {1: 1}, a = -2 and b = 1, the copy holds 2, the added term is -2
    // and the result is empty.
    CutTerms r = scale_link(A, x * b);
    for (const CutTerm& c : B)
        add_link_term(r, c.id, a * b * c.coeff);
    return r;
}

void eliminate_cut(fem3d_EdgeList& edges, CutTerms R)
{
    if (R.empty())
        return;
    const int a = R.front().id;
    // The first coefficient is divided by, so it must not be zero. For R = 2 c2 - 4 c3, unit is c2
    // - 2 c3; an edge holding 3 c2 becomes 6 c3, which the renumbering turns into 6 c2.
    const CutTerms unit = scale_link(R, 1.0 / R.front().coeff);
    for (fem3d_Edge* e = edges.head; e != nullptr; e = e->next) {
        CutTerms t = terms_of(*e);
        const double c = coefficient(t, a);
        if (c == 0.0)
            continue;
        for (const CutTerm& u : unit)
            add_link_term(t, u.id, -c * u.coeff);
        // Rounding may leave a tiny remainder of a: it is gone by construction.
        std::erase_if(t, [a](const CutTerm& u) { return u.id == a; });
        set_terms(*e, t);
    }
    // Renumbering waits until the substitution has passed over the whole list, because unit still
    // uses the old numbers. Cut numbers kept elsewhere, such as the keys of a map from
    // cut_regions, are out of date afterwards.
    for (fem3d_Edge* e = edges.head; e != nullptr; e = e->next)
        if (e->links != nullptr)
            for (int j = 0; j < e->links->n; ++j)
                if (e->links->ids[j] > a)
                    --e->links->ids[j];
    --g_cut;
}

} // namespace voluna::detail
