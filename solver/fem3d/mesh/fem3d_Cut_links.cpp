// Facet links of fem3d_Cut: paths of facets through the unscanned elements
// from a start element on a terminal to an end element (another terminal,
// or the Dirichlet boundary), found by a breadth-first wave over the
// elements' labels and walked back from the end. A facet's link list holds
// signed link numbers; the sign is the outward sign of the element the path
// leaves times its orientation.
#include "fem3d_Cut.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "yException3D.h"

#include <cstdio>
#include <functional>
#include <unordered_set>

namespace {

constexpr int kRefNotFoundType = 6;
constexpr int kRefNotFoundCode = 1050008;
constexpr int kNoStartTetraType = 11;
constexpr int kNoStartTetraCode = 1060007;

// Rows are indexed by element kind and columns by local facet; the zeros pad kinds with fewer than
// six facets. Kind must be 0 to 2, as nothing checks it here or in kFrame.
constexpr int kOutward[3][6] = {{-1, 1, -1, 1, 0, 0}, {-1, 1, 1, -1, 1, 0}, {-1, 1, -1, 1, -1, 1}};
// Corners spanning each kind's reference frame at vertex 0.
constexpr int kFrame[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};

// Depends on el.orientation being set beforehand. build_links computes it for every element, while
// build_terminal_cuts uses the value the elements already hold.
double outward(const fem3d_Element& el, int k)
{
    return kOutward[el.kind][k] * el.orientation;
}

// Sign of the determinant of the three edge vectors leaving the first frame corner. Unit vectors
// along x, y, z give 1; swapping two of them gives -1. A flat element with determinant 0 counts as
// positive.
double jacobian_sign(const fem3d_Element& el)
{
    const int* c = kFrame[el.kind];
    const fem3d_Point* p0 = el.vertices[c[0]];
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        const fem3d_Point* q = el.vertices[c[i + 1]];
        a[i][0] = q->x - p0->x;
        a[i][1] = q->y - p0->y;
        a[i][2] = q->z - p0->z;
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    return det < 0.0 ? -1.0 : 1.0;
}

// Appends the signed link number l x (truncated) unless it is present.
void add_facet_link(fem3d_Facet& f, int l, double x)
{
    // With l = 3 and x = -1 the stored number is -3. The sign lives in the number, so the
    // coefficient is always 1.0, and the duplicate test treats 3 and -3 as different entries.
    const int v = static_cast<int>(l * x);
    const int n = f.links ? f.links->n : 0;
    for (int j = 0; j < n; ++j)
        if (f.links->ids[j] == v)
            return;
    // The arrays have a fixed size, so appending builds a longer record, and the old one may be
    // deleted only after its entries have been copied.
    auto* link = new fem3d_EdgeLink();
    link->n = n + 1;
    link->ids = new int[n + 1];
    link->coeffs = new double[n + 1];
    for (int j = 0; j < n; ++j) {
        link->ids[j] = f.links->ids[j];
        link->coeffs[j] = f.links->coeffs[j];
    }
    link->ids[n] = v;
    link->coeffs[n] = 1.0;
    delete f.links;
    f.links = link;
    f.n_links = link->n;
}

// True when exactly one side of the facet is unscanned. A facet with no second element qualifies
// if its first element is unscanned.
bool on_border(const fem3d_Facet& f)
{
    if (f.elem[0] == nullptr)
        return false;
    if (f.elem[1] == nullptr)
        return !f.elem[0]->scan;
    return f.elem[0]->scan != f.elem[1]->scan;
}

const char* name_of(const fem3d_Terminal& t)
{
    return t.name ? t.name : "";
}

// Returns the first match in list order, or null. Since 0 marks an element without a terminal, ids
// of 0 cannot be looked up meaningfully.
fem3d_Element* element_with_link(Fem3d_Mesh& mesh, int id)
{
    for (fem3d_Element* el = mesh.elements->head; el != nullptr; el = el->next)
        if (el->link_reference == id)
            return el;
    return nullptr;
}

int element_count(const Fem3d_Mesh& mesh)
{
    int n = 0;
    for (const fem3d_Element* el = mesh.elements->head; el != nullptr; el = el->next)
        ++n;
    return n;
}

// The wave from start (label 1) through unscanned elements; the end is the
// last neighbour met in the first wave that reaches one matching is_end.
// Returns the end and the last wave number.
fem3d_Element* wave(Fem3d_Mesh& mesh, fem3d_Element* start, int ref,
                    const std::function<bool(const fem3d_Element&)>& is_end, int& m)
{
    const int n_elements = element_count(mesh);
    start->label = 1;
    fem3d_Element* end = nullptr;
    for (m = 1;; ++m) {
        for (fem3d_Element* el = mesh.elements->head; el != nullptr; el = el->next) {
            if (el->label != m)
                continue;
            for (int k = 0; k < el->n_facets; ++k) {
                fem3d_Element* nb = el->neighbor_element(k);
                if (nb == nullptr)
                    continue;
                // Tested before the scan check, so the end may be an already scanned element that
                // the wave itself would not enter. Such an end receives no label.
                if (is_end(*nb))
                    end = nb;
                if (!nb->scan && nb->label == 0)
                    nb->label = m + 1;
            }
        }
        if (m % 1000 == 0)
            std::printf("trmn->ref=%d, m=%d\n", ref, m);
        // Checked only after the full sweep, so every neighbour of wave m has its label m + 1 and
        // a later wave from the same start can reuse the labels.
        if (end != nullptr)
            break;
        // A shortest path through n elements has at most n - 1 steps, so with 5 elements the
        // search gives up after wave 4. This also ends the loop when the wave has died out.
        if (m + 1 >= n_elements) {
            std::printf(" Ref %d not found!\n", ref);
            throw yException3D(kRefNotFoundType, kRefNotFoundCode, "Ref %d not found!\n", ref);
        }
    }
    std::printf("trmn->ref=%d, m=%d\n", ref, m);
    return end;
}

// Links the facets from end back to the start: m steps down the labels.
void walk_back(fem3d_Element* end, int m, int l, bool flag)
{
    fem3d_Element* el = end;
    for (int label = m; label >= 1; --label) {
        fem3d_Element* next = nullptr;
        for (int k = 0; k < el->n_facets && next == nullptr; ++k) {
            fem3d_Element* nb = el->neighbor_element(k);
            if (nb == nullptr || nb->scan || nb->label != label)
                continue;
            add_facet_link(*el->facets[k], l, outward(*el, k));
            if (flag)
                el->facets[k]->link_facet = 1;
            next = nb;
        }
        // Without a neighbour of the wanted label the walk stops quietly, and the facets linked so
        // far stay linked.
        if (next == nullptr)
            return;
        el = next;
    }
}

bool has_facet_ref(const fem3d_Element& el, int ref)
{
    for (int k = 0; k < el.n_facets; ++k)
        if (el.facets[k]->ref == ref)
            return true;
    return false;
}

// Lets a terminal be reached through a conductor group as well as through a facet ref. A group of
// 0 or less means the terminal names none.
bool borders_group(const fem3d_Element& el, int group)
{
    if (group <= 0)
        return false;
    for (int k = 0; k < el.n_facets; ++k) {
        const fem3d_Element* nb = el.neighbor_element(k);
        if (nb && nb->domain && nb->domain->aux_int_a == group)
            return true;
    }
    return false;
}

} // namespace

// Links the first terminal to each of the others, so N terminals give N - 1 links. All paths leave
// from the same start element. Throws if the first terminal has no start element, which includes
// an empty terminal list.
void fem3d_Cut::build_links(Fem3d_Sys* system, Fem3d_Mesh* mesh_)
{
    sys = system;
    mesh = mesh_;
    bndcd_list = sys ? sys->bndcd_list : nullptr;
    fem3d_Terminal* first = bndcd_list ? bndcd_list->terminal.head : nullptr;
    const int out_ref = bndcd_list ? bndcd_list->out_ref : -1;
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        el->link_reference = 0;
    for (fem3d_Terminal* t = first; t != nullptr; t = t->next)
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
            if (f->ref != t->id || !on_border(*f))
                continue;
            // The terminal is attached to the unscanned side, because the wave travels there. If
            // elem[0] is scanned, on_border guarantees that elem[1] exists and is unscanned.
            if (!f->elem[0]->scan) {
                f->elem[0]->link_reference = t->id;
                break;
            }
            // An element already claimed by another terminal is passed over here, and the search
            // goes on to the terminal's next border facet.
            if (f->elem[1]->link_reference == 0) {
                f->elem[1]->link_reference = t->id;
                break;
            }
        }
    // Must come before the first call to outward, which multiplies by this sign.
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        el->orientation = jacobian_sign(*el);
    fem3d_Element* start = first ? element_with_link(*mesh, first->id) : nullptr;
    if (start == nullptr) {
        std::printf("Link error, starting tetra not defined!\n");
        throw yException3D(kNoStartTetraType, kNoStartTetraCode,
                           "Link error, starting tetra not defined!");
    }
    for (int k = 0; k < start->n_facets; ++k) {
        const int ref = start->facets[k]->ref;
        if (ref != 0 && ref != out_ref && ref == first->id) {
            first->link_facet = start->facets[k];
            // Uses minus the outward sign, the same convention as for the end terminals below.
            first->link_coefficient = -outward(*start, k);
            break;
        }
    }
    std::printf(" start tetra dom_id=%d, id=%d, link=%d, label=%d\n", start->domain_id, start->id,
                start->link_reference, start->label);
    int l = 1;
    // Element labels are not cleared between terminals. Every wave starts from the same element,
    // so distances found earlier remain valid and are simply extended.
    for (fem3d_Terminal* t = first->next; t != nullptr; t = t->next, ++l) {
        const int group = t->conductor_group;
        const int id = t->id;
        int m = 0;
        fem3d_Element* end = wave(
            *mesh, start, id,
            [&](const fem3d_Element& nb) {
                return has_facet_ref(nb, id) || borders_group(nb, group);
            },
            m);
        for (int k = 0; k < end->n_facets; ++k) {
            const fem3d_Facet* f = end->facets[k];
            const fem3d_Element* nb = end->neighbor_element(k);
            if ((f->ref == id && f->ref != out_ref) ||
                (group > 0 && nb && nb->domain && nb->domain->aux_int_a == group)) {
                // The path enters the end element here, hence the minus sign; at the start element
                // it leaves, hence the plain outward sign. Together with walk_back this gives one
                // consistent direction along the whole path.
                add_facet_link(*end->facets[k], l, -outward(*end, k));
                t->link_facet = end->facets[k];
                t->link_coefficient = -outward(*end, k);
                break;
            }
        }
        // The same facet of start is chosen for every terminal, so it collects one entry per link:
        // with three terminals, links 1 and 2.
        for (int k = 0; k < start->n_facets; ++k) {
            const int ref = start->facets[k]->ref;
            if (ref != 0 && ref != out_ref) {
                add_facet_link(*start->facets[k], l, outward(*start, k));
                break;
            }
        }
        walk_back(end, m, l, false);
        // Overwritten on each round, so it finally holds the number of links.
        mesh->facets->n_link = l;
    }
}

// Links every terminal, the first included, to the Dirichlet boundary, so N terminals give N
// links. With no terminals it does nothing, where build_links would throw.
void fem3d_Cut::build_terminal_cuts(Fem3d_Sys* system, Fem3d_Mesh* mesh_)
{
    sys = system;
    mesh = mesh_;
    bndcd_list = sys ? sys->bndcd_list : nullptr;
    fem3d_Terminal* first = bndcd_list ? bndcd_list->terminal.head : nullptr;
    std::unordered_set<int> dirichlet;
    for (const fem3d_Dirichlet* c = bndcd_list ? bndcd_list->dirichlet.head : nullptr; c != nullptr;
         c = c->next)
        dirichlet.insert(c->id);
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        el->link_reference = 0;
    for (fem3d_Terminal* t = first; t != nullptr; t = t->next)
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
            if (f->ref == t->id && on_border(*f)) {
                f->elem[0]->link_reference = t->id;
                break;
            }
    int l = 1;
    for (fem3d_Terminal* t = first; t != nullptr; t = t->next, ++l) {
        // Each terminal has its own start element here, so distances from the previous one are
        // meaningless and must be wiped before the next wave.
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
            el->label = 0;
        fem3d_Element* start = element_with_link(*mesh, t->id);
        if (start == nullptr) {
            // A skipped terminal would never reach the field: refuse it.
            std::printf("starting tetra not defined!tocheck if the terminal is on the dirichelet "
                        "boundary!\n");
            throw yException3D(kNoStartTetraType, kNoStartTetraCode,
                               "terminal %s (%d): no border facet of the scanned region carries it",
                               name_of(*t), t->id);
        }
        int m = 0;
        // The end is the last element met in the nearest wave that touches a Dirichlet facet. If
        // the boundary cannot be reached through unscanned elements, wave throws.
        fem3d_Element* end = wave(
            *mesh, start, t->id,
            [&](const fem3d_Element& nb) {
                for (int k = 0; k < nb.n_facets; ++k)
                    if (dirichlet.count(nb.facets[k]->ref) != 0)
                        return true;
                return false;
            },
            m);
        for (int k = 0; k < end->n_facets; ++k) {
            fem3d_Facet* f = end->facets[k];
            if (dirichlet.count(f->ref) == 0)
                continue;
            const double x = -outward(*end, k);
            add_facet_link(*f, l, x);
            // On a facet link_facet is a flag marking it as part of a path; on a terminal the
            // member of the same name points to a facet.
            f->link_facet = 1;
            t->link_facet = f;
            t->link_coefficient = x;
        }
        for (int k = 0; k < start->n_facets; ++k)
            if (start->facets[k]->ref == t->id) {
                add_facet_link(*start->facets[k], l, outward(*start, k));
                start->facets[k]->link_facet = 1;
                break;
            }
        // Passing true sets the same flag on the facets between end and start, so the whole path
        // is marked, which build_links does not do.
        walk_back(end, m, l, true);
        mesh->facets->n_link = l;
    }
}
