// Unknown marking of the edge families (e-oriented, wave, Darwin, edge
// elements, edge and nodal elements, h-oriented): exclude everything,
// free the unknowns of the elements that take part, then exclude again
// what boundary conditions, matched boundaries and special regions fix,
// writing the known values into the mesh lists' value arrays. Later steps
// win over earlier ones.
#include "fem3d_DofList.h"

#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem_CircuitList.h"

#include "assembly/detail/dof_marks.h"
#include "assembly/detail/domain_groups.h"
#include "assembly/detail/unavailable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

namespace vd = voluna::detail;

// Problem type 1 skips the exclusion of matching slave edges in edge_element_dof_initiation; the
// nodal marking uses the same number for its direct current case.
constexpr int kDirectCurrentMarkingEdge = 1;
constexpr int kDarwin = 18;

constexpr const char* kDirichletEdges = "excluded dirichlet edge: %d\n";
constexpr const char* kMatchingSlaves = "excluded matching slave edges: %d\n";
constexpr const char* kMortarEdges = "excluded mortar edges: %d\n";
// An entry name needs only to begin with one of these two prefixes, so whatever follows, such as a
// component letter, is not looked at. The Darwin step ignores entries whose name has neither
// prefix.
constexpr const char* kVectorPotentialPrefix = "MagVecP_A";
constexpr const char* kScalarPotentialPrefix = "ElecScalP_v_";

bool has_prefix(const char* name, const char* prefix)
{
    return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The marks used throughout: -2 is excluded (the value is known or the unknown does not exist), -1
// is free and waits for a number. Starting from -2 means that an entity which no participating
// element touches drops out by itself. Only the first number of a point is written here; the
// Darwin marking, which has two per point, does its own reset.
void exclude_everything(Fem3d_Mesh* mesh)
{
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        p->dof_no[0] = -2;
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        e->dof2_no = e->dof_no = -2;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        f->dof_no[0] = f->dof_no[1] = -2;
}

// Frees both numbers of each facet of the element. The facet pointers are not tested, so all slots
// below n_facets must be filled.
void free_facets(fem3d_Element* el)
{
    for (int k = 0; k < el->n_facets; ++k)
        el->facets[k]->dof_no[0] = el->facets[k]->dof_no[1] = -1;
}

// Displacement current counts as conduction here, so such a region gets the scalar potential and
// the second edge numbers too. An element without a domain is not conducting.
bool conducting(const fem3d_Element* el)
{
    return el->domain && (el->domain->is_eddycurrent() || el->domain->is_displacementcurrent());
}

bool nonlinear(const fem3d_Element* el)
{
    return el->domain && el->domain->is_nonlinear();
}

// Edges on a Dirichlet boundary of L: both numbers excluded, zero values.
void exclude_dirichlet_edges(Fem3d_Mesh* mesh, const fem3d_BndcdList* L)
{
    // This must run after the element walk: an element that touches the boundary has just set
    // these edges to -1, and the later write is the one that holds.
    fem3d_EdgeList* edges = mesh->edges;
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        if (vd::dirichlet_of(L, e->ref) == nullptr)
            continue;
        e->dof2_no = -2;
        vd::set_value(edges->value0, e->id, 0.0);
        e->dof_no = -2;
        vd::set_value(edges->solution, e->id, 0.0);
    }
}

void exclude_dirichlet_facets(Fem3d_Mesh* mesh, const fem3d_BndcdList* L)
{
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        if (vd::dirichlet_of(L, f->ref))
            vd::exclude_facet_values(mesh->facets, f);
}

// Edges (second numbers) and facets of kept nonlinear elements excluded.
void exclude_nonlinear_elements(Fem3d_Mesh* mesh)
{
    fem3d_EdgeList* edges = mesh->edges;
    fem3d_FacetList* facets = mesh->facets;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!nonlinear(el))
            return;
        // The second edge numbers are given up only when there is an array to hold their zero
        // values. The first numbers of the same edges stay as they are, so the element keeps its
        // main edge unknowns.
        if (edges->value0)
            for (int k = 0; k < el->n_edges; ++k) {
                el->edges[k]->dof2_no = -2;
                edges->value0[el->edges[k]->id] = 0.0;
            }
        // The facets follow the same idea with their own array: without a first solution array
        // their marks are left alone.
        if (facets->solution && facets->solution[0])
            for (int k = 0; k < el->n_facets; ++k)
                vd::exclude_facet_values(facets, el->facets[k]);
    });
}

// The e-oriented steps 1, 2, 4, 5, 7 and 8 (wave propagation reads no
// scalar-only flag and grounds the end points of Dirichlet edges).
void mark_e_oriented_common(fem3d_DofList& list, fem3d_BndcdList* L, bool wave)
{
    // Works in three layers: all marks to -2, then -1 for what kept elements use, then -2 again
    // for boundary-element references and Dirichlet edges. The callers add further exclusions on
    // top, so none of the freeing below may be moved after this call.
    Fem3d_Mesh* mesh = list.mesh;
    exclude_everything(mesh);
    // With the scalar-only flag the edges are marked -2 instead of -1, so both edge numbers stay
    // excluded while the vertices and facets are still freed. The wave form ignores the flag.
    const int edge_mark = !wave && mesh->elements->scalar_only ? -2 : -1;
    const bool lorenz_gauge = list.sys->lorenz_gauge;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (conducting(el)) {
            // Without the Lorenz gauge each conducting element frees its vertices; with it only
            // those whose domain asks for the gauge do. A vertex shared with a non-conducting
            // element is still freed, since one qualifying element is enough and the others do not
            // write it.
            if (!lorenz_gauge || el->domain->lorenz())
                for (int i = 0; i < el->n_vertices; ++i)
                    el->vertices[i]->dof_no[0] = -1;
            for (int k = 0; k < el->n_edges; ++k)
                el->edges[k]->dof2_no = edge_mark;
        }
        for (int k = 0; k < el->n_edges; ++k)
            el->edges[k]->dof_no = edge_mark;
        free_facets(el);
    });
    // Circuit nodes become unknowns in the same way as points, with -1 in row, but only when
    // voltage sources are present and a circuit list exists.
    if (!wave && list.sys->voltage_sources && mesh->circuit_list)
        for (fem_CircuitNode* c = mesh->circuit_list->head; c != nullptr; c = c->next)
            c->row = -1;
    // Comes after the element walk, which may have freed these points, so that the potential stays
    // fixed at 0.
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        if (vd::is_bem_reference(L, p->ref))
            vd::exclude_point(mesh->points, p, 0.0);
    exclude_dirichlet_edges(mesh, L);
    if (wave)
        for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
            if (vd::dirichlet_of(L, e->ref))
                for (fem3d_Point* p : e->p)
                    vd::exclude_point(mesh->points, p, 0.0);
}

// By point id: the points of kept conducting elements whose scalar
// potential the marking fixed (floating or boundary-element facets).
std::vector<unsigned char> grounded_conductor_points(Fem3d_Mesh* mesh)
{
    // The result is indexed by point id, not by position in the list, so its size is the largest
    // id plus one. Ids 0, 4 and 9 give 10 entries; an empty point list gives an empty vector.
    int span = 0;
    for (const fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        span = std::max(span, p->id + 1);
    std::vector<unsigned char> grounded(static_cast<std::size_t>(span), 0);
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!conducting(el))
            return;
        // Reads the marks as they stand at the call, so all grounding and Dirichlet steps must be
        // done before. A vertex with a negative id has no slot and is skipped.
        for (int i = 0; i < el->n_vertices; ++i)
            if (el->vertices[i]->dof_no[0] == -2 && el->vertices[i]->id >= 0)
                grounded[static_cast<std::size_t>(el->vertices[i]->id)] = 1;
    });
    return grounded;
}

// By point id: the end points of the fixed edges (DOF number -2) of kept
// eddy-current elements. In the h-oriented form these edges already hold
// the field (their tangential h is 0) and tie their points together: a tree
// edge between two of them would close a loop with fixed edges and forbid
// the current through it, so they join the tree's Dirichlet component.
std::vector<unsigned char> points_of_fixed_conductor_edges(Fem3d_Mesh* mesh)
{
    int span = 0;
    for (const fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        span = std::max(span, p->id + 1);
    std::vector<unsigned char> fixed(static_cast<std::size_t>(span), 0);
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (el->domain == nullptr || !el->domain->is_eddycurrent())
            return;
        // Looks at the first edge number only. Edges fixed by a boundary and edges shared with a
        // non-conducting element both count, as the h-oriented marking sets both to -2.
        for (int k = 0; k < el->n_edges; ++k)
            if (el->edges[k]->dof_no == -2)
                for (const fem3d_Point* p : el->edges[k]->p)
                    if (p->id >= 0)
                        fixed[static_cast<std::size_t>(p->id)] = 1;
    });
    return fixed;
}

// Step 6: the points of floating facets of eddy-current elements.
void ground_floating_facets(fem3d_DofList& list)
{
    // The floating entries come from the system's own boundary list, not from the list handed to
    // the marking. If that list is null the loop below does not start.
    const fem3d_BndcdList* own = list.sys->bndcd_list;
    Fem3d_Mesh* mesh = list.mesh;
    // For each floating entry all elements are walked, excluded ones as well, and a facet counts
    // when its reference equals the entry's id. The points are held at 0 even where another
    // element has freed them.
    for (const fem3d_Floating* c = own ? own->floating.head : nullptr; c != nullptr; c = c->next)
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
            if (el->domain == nullptr || !el->domain->is_eddycurrent())
                continue;
            for (int k = 0; k < el->n_facets; ++k) {
                fem3d_Facet* f = el->facets[k];
                if (f->ref == c->id)
                    for (int m = 0; m < f->n_points; ++m)
                        vd::exclude_point(mesh->points, f->points[m], 0.0);
            }
        }
}

// The grounded terminal faces of an eddy-current extraction: their free
// potentials held at 0 before the tree gauge roots on them.
void ground_terminal_faces(fem3d_DofList& list)
{
    // The vector is indexed by point id and may be shorter than the id range, hence the size test;
    // -1 marks a grounded face. Points that are already -2 are passed over, so a value written by
    // an earlier step is kept.
    const std::vector<int>& faces = list.terminal_faces;
    for (fem3d_Point* p = list.mesh->points->head; p != nullptr; p = p->next)
        if (p->id >= 0 && p->id < static_cast<int>(faces.size()) && faces[p->id] == -1 &&
            p->dof_no[0] == -1)
            vd::exclude_point(list.mesh->points, p, 0.0);
}

// A conducting region (kept elements whose v is an unknown, joined by their
// vertices and matched partners) that no condition holds keeps v only up to
// a constant: its lowest point whose unknown no partner shares is held at 0.
// A region that holds an excluded point or a terminal face keeps its answer.
void ground_floating_conductors(fem3d_DofList& list)
{
    // A union-find over point ids. A parent of -1 means that the point belongs to no conducting
    // region, and a point that is its own parent is the root of one. The regions are built from
    // elements, then merged over matched points, and only then searched for a held point, because
    // a late merge could join a held region to a floating one.
    Fem3d_Mesh* mesh = list.mesh;
    int span = 0;
    for (const fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        span = std::max(span, p->id + 1);
    std::vector<int> parent(static_cast<std::size_t>(span), -1);
    auto find = [&](int x) {
        // Each step also points x at its grandparent, which shortens later searches. With
        // parent[5] = 3, parent[3] = 1 and parent[1] = 1, find(5) sets parent[5] to 1 and returns
        // 1. It must not be called with an id whose parent is still -1, since that would become
        // the next index.
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    auto join = [&](int a, int b) {
        a = find(a);
        b = find(b);
        // The smaller root wins, so the root of a region is its lowest point id. Joining two
        // points of the same region writes the root to itself and changes nothing.
        parent[std::max(a, b)] = std::min(a, b);
    };
    const bool lorenz_gauge = list.sys->lorenz_gauge;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        // The same condition under which mark_e_oriented_common frees vertices. If the two differ,
        // regions would be built from points that have no potential unknown.
        if (!conducting(el) || (lorenz_gauge && !el->domain->lorenz()))
            return;
        for (int i = 0; i < el->n_vertices; ++i) {
            const int id = el->vertices[i]->id;
            if (id < 0)
                return;
            if (parent[id] < 0)
                parent[id] = id;
            // Linking each vertex to the first one is enough to tie the whole element together;
            // the first already has its parent from the pass with i = 0.
            if (i > 0)
                join(el->vertices[0]->id, id);
        }
    });
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        const fem3d_Point* m = p->master ? p->master->point() : nullptr;
        // Both points must belong to a conducting region. A partner outside has parent -1 and may
        // not reach find.
        if (p->id >= 0 && parent[p->id] >= 0 && m && m->id >= 0 && parent[m->id] >= 0)
            join(p->id, m->id);
    }
    const std::vector<int>& faces = list.terminal_faces;
    std::vector<unsigned char> held(static_cast<std::size_t>(span), 0);
    std::vector<fem3d_Point*> lowest(static_cast<std::size_t>(span), nullptr);
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        if (p->id < 0 || parent[p->id] < 0)
            continue;
        const int r = find(p->id);
        // Here any nonzero face entry counts, not only the grounded -1: a terminal already decides
        // the potential of its region.
        const bool terminal = p->id < static_cast<int>(faces.size()) && faces[p->id] != 0;
        // One excluded or terminal point marks the whole region as held. Otherwise a point without
        // master or slaves is a candidate, and the lowest id is kept. In a region of points 4, 7
        // and 9 where 4 has master 9 and 9 lists it as a slave, the choice falls on 7.
        if (p->dof_no[0] != -1 || terminal)
            held[r] = 1;
        else if (p->master == nullptr && p->slaves.empty() && (!lowest[r] || p->id < lowest[r]->id))
            lowest[r] = p;
    }
    // At most one point per region is fixed. A second one would force two potentials to be equal
    // and change the answer, while a single one only picks the free constant.
    for (int r = 0; r < span; ++r)
        if (parent[r] == r && !held[r] && lowest[r])
            vd::exclude_point(mesh->points, lowest[r], 0.0);
}

// Darwin step 3: one Dirichlet entry applied to an edge.
void apply_darwin_dirichlet(Fem3d_Mesh* mesh, fem3d_Edge* e, const fem3d_Dirichlet* c)
{
    // The name of the entry decides what its value means. A vector potential entry puts it on the
    // edge; a scalar one puts it on the two end points and leaves 0 on the edge. Other names have
    // no effect.
    const bool vector = has_prefix(c->name, kVectorPotentialPrefix);
    const bool scalar = has_prefix(c->name, kScalarPotentialPrefix);
    if (!vector && !scalar)
        return;
    fem3d_EdgeList* edges = mesh->edges;
    e->dof2_no = -2;
    vd::set_value(edges->value0, e->id, 0.0);
    e->dof_no = -2;
    vd::set_value(edges->solution, e->id, vector ? c->value : 0.0);
    for (fem3d_Point* p : e->p) {
        if (scalar) {
            p->dof_no[0] = -2;
            vd::set_value(mesh->points->solution, p->id, c->value);
        }
        // The second point number is excluded for both kinds of entry, the first only for the
        // scalar kind. The points must already have room for two numbers, which the Darwin marking
        // sets up before calling this.
        p->dof_no[1] = -2;
    }
}

// Edge-element step 8: matching slave edges excluded (their masters'
// records reach them in the numbering).
void exclude_matching_slaves(Fem3d_Mesh* mesh, const fem3d_BndcdList* bc)
{
    int n = 0;
    for (const fem3d_MtchBndr* m = bc->matching.head; m != nullptr; m = m->next) {
        if (m->slave == nullptr)
            continue;
        // Edges that are already -2 are passed over, so a known value written earlier is not
        // replaced by 0 and the printed count holds newly excluded edges only.
        for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
            if (e->ref == m->slave->id && e->dof_no != -2) {
                e->dof_no = -2;
                vd::set_value(mesh->edges->solution, e->id, 0.0);
                ++n;
            }
    }
    std::printf(kMatchingSlaves, n);
}

// Edge-element step 9: edges with a master link (sliding interfaces).
void exclude_mortar_edges(Fem3d_Mesh* mesh, const fem3d_BndcdList* bc)
{
    int n = 0;
    for (const fem3d_SlipBndr* s = bc->slip.head; s != nullptr; s = s->next)
        for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
            if (e->master && e->dof_no != -2) {
                e->dof_no = -2;
                vd::set_value(mesh->edges->solution, e->id, 0.0);
                ++n;
            }
    std::printf(kMortarEdges, n);
}

} // namespace

void fem3d_DofList::e_oriented_dof_initiation(fem3d_BndcdList* L)
{
    // The order matters: the grounding steps and the Dirichlet facets come first, then the
    // floating conductors are searched, since that search must see each held point. The grounded
    // points are collected last, so the tree also starts from the ones just added.
    mark_e_oriented_common(*this, L, false);
    ground_floating_facets(*this);
    ground_terminal_faces(*this);
    exclude_dirichlet_facets(mesh, L);
    exclude_nonlinear_elements(mesh);
    if (sys->use_direct_solver) {
        ground_floating_conductors(*this);
        // A gradient between two separate fixed pieces is free in A as in
        // the magnetostatic potential: the tree fixes it.
        GaugeSetUp set_up;
        set_up.separate_fixed_pieces = mesh->edges->n_link == 0;
        tree_gauge_generation(L, grounded_conductor_points(mesh), set_up);
    }
}

void fem3d_DofList::e_oriented_dof_initiation_test(fem3d_BndcdList* L)
{
    // The wave form: it frees no circuit nodes, does not ground floating facets, terminals or
    // conductors, and builds no tree gauge.
    mark_e_oriented_common(*this, L, true);
    exclude_dirichlet_facets(mesh, L);
    exclude_nonlinear_elements(mesh);
}

void fem3d_DofList::e_oriented_dof_initiation_darwin(fem3d_BndcdList* L)
{
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        // The count is set to 2 before the second number is written. The vertex loop below runs up
        // to n_dof and so frees both.
        p->set_number_of_avilable_dofs(2);
        p->dof_no[0] = p->dof_no[1] = -2;
    }
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        e->dof2_no = e->dof_no = -2;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        f->dof_no[0] = f->dof_no[1] = -2;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        const bool eddy = conducting(el);
        // Each edge of a kept element gets its first number, but only conducting elements free the
        // second. Unlike in the e-oriented marking, the vertices are freed in non-conducting
        // elements as well.
        for (int k = 0; k < el->n_edges; ++k) {
            if (eddy)
                el->edges[k]->dof2_no = -1;
            el->edges[k]->dof_no = -1;
        }
        for (int i = 0; i < el->n_vertices; ++i)
            for (int s = 0; s < el->vertices[i]->n_dof; ++s)
                el->vertices[i]->dof_no[s] = -1;
        free_facets(el);
    });
    // Only the names are searched. A scalar potential entry switches off the grounding below even
    // if no edge carries its id.
    bool scalar_entry = false;
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
        scalar_entry = scalar_entry || has_prefix(c->name, kScalarPotentialPrefix);
    // All matching entries are applied in list order, so the last one decides. If a vector entry
    // with value 2 is followed by a scalar one on the same edge, the edge value ends at 0.
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
            if (c->id == e->ref)
                apply_darwin_dirichlet(mesh, e, c);
    // Without a scalar potential entry nothing sets the level of the potential, so the first
    // vertex of the first kept element is held at 0. The break keeps it to a single point.
    if (!scalar_entry && sys->problem_type == kDarwin)
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
            if (!el->excluded) {
                vd::exclude_point(mesh->points, el->vertices[0], 0.0);
                break;
            }
    exclude_dirichlet_facets(mesh, L);
    exclude_nonlinear_elements(mesh);
}

// The steps fused into one walk of each list, with the same result: the
// walks of the edges and facets exclude them all, keep the few on a
// Dirichlet boundary and do the tree gauge's first step; the element walk
// frees the taken elements' edges and facets; the kept ones are excluded
// again after it.
void fem3d_DofList::edge_element_dof_initiation(fem3d_BndcdList* L, fem3d_DomainGroup* g)
{
    // The group and the boundary list are stored in the object; the slave and mortar steps at the
    // end read the stored list.
    group = g;
    bndcd = L;
    // A group leaves the gauge to the merge, which picks one tree for the
    // merged system from the groups' own (their Dirichlet points named here).
    const bool gauge = sys->use_direct_solver && g == nullptr;
    GaugeSetUp set_up;
    set_up.dirichlet_points_referenced = gauge;
    set_up.lorentz_elements = false;
    set_up.separate_fixed_pieces = vd::separates_fixed_pieces(sys, mesh);
    std::vector<fem3d_Edge*> dirichlet_edges;
    int n_dirichlet = 0;
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
        e->dof_no = -2;
        // The matching entries are counted, not just detected: an edge that two entries match adds
        // 2 to the printed number but is stored once in the vector.
        const int matches = vd::dirichlet_matches(L, e->ref);
        if (matches == 0)
            continue;
        n_dirichlet += matches;
        dirichlet_edges.push_back(e);
        vd::set_value(mesh->edges->solution, e->id, 0.0);
    }
    std::printf(kDirichletEdges, n_dirichlet);
    std::vector<fem3d_Facet*> dirichlet_facets;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
        f->dof_no[0] = f->dof_no[1] = -2;
        if (!vd::dirichlet_of(L, f->ref))
            continue;
        dirichlet_facets.push_back(f);
        if (sys->use_direct_solver)
            vd::reference_dirichlet_points(L, f);
    }
    const bool electrostatic = sys->problem_type == 0;
    bool any_nonlinear = false;
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        // Stands before the test for excluded elements, so these also count for the flag.
        set_up.lorentz_elements = set_up.lorentz_elements || vd::lorentz_eddy(el);
        if (el->excluded)
            continue;
        // Set before the group test, so a nonlinear element outside the group also triggers the
        // extra walk below.
        any_nonlinear = any_nonlinear || nonlinear(el);
        // In problem type 0 an element whose domain has sources frees nothing. Its edges keep -2
        // unless a neighbour that takes part frees them.
        if (!vd::in_group(g, el) || (electrostatic && el->domain && !el->domain->sources.empty()))
            continue;
        for (int k = 0; k < el->n_edges; ++k)
            el->edges[k]->dof_no = -1;
        free_facets(el);
    }
    // The element walk has set the boundary edges and facets of participating elements back to -1,
    // so the remembered ones are excluded once more. The zero edge values from the first walk are
    // still in place.
    for (fem3d_Edge* e : dirichlet_edges)
        e->dof_no = -2;
    for (fem3d_Facet* f : dirichlet_facets)
        f->dof_no[0] = f->dof_no[1] = -2;
    if (any_nonlinear)
        vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
            // Only the facets of nonlinear elements are given up; their edges stay free. This
            // needs a walk of its own, because a linear neighbour handled later in the main walk
            // would free a shared facet again.
            if (nonlinear(el))
                for (int k = 0; k < el->n_facets; ++k)
                    el->facets[k]->dof_no[0] = el->facets[k]->dof_no[1] = -2;
        });
    // The tree is built before the slave and mortar edges are excluded, so it sees their marks as
    // the element walk and the Dirichlet step left them.
    if (gauge)
        tree_gauge_generation(L, {}, set_up);
    if (bndcd && sys->problem_type != kDirectCurrentMarkingEdge && bndcd->matching.head)
        exclude_matching_slaves(mesh, bndcd);
    if (bndcd && bndcd->slip.head)
        exclude_mortar_edges(mesh, bndcd);
}

void fem3d_DofList::edge_nodal_element_dof_initiation(fem3d_BndcdList* L)
{
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        e->dof_no = -2;
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        p->dof_no[0] = -2;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        f->dof_no[0] = f->dof_no[1] = -2;
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        // In this mixed form an excluded element is not dropped: it carries point unknowns, while
        // the kept ones carry edge and facet unknowns. On the interface between them both kinds
        // exist side by side.
        if (el->excluded) {
            for (int i = 0; i < el->n_vertices; ++i)
                el->vertices[i]->dof_no[0] = -1;
            continue;
        }
        for (int k = 0; k < el->n_edges; ++k)
            el->edges[k]->dof_no = -1;
        free_facets(el);
    }
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            const fem3d_Dirichlet* c = vd::dirichlet_of(L, f->ref);
            if (c == nullptr)
                continue;
            for (int m = 0; m < f->n_points; ++m) {
                // The same facet fixes points when seen from an excluded element and edges when
                // seen from a kept one, so a Dirichlet facet on the interface fixes both. The edge
                // branch uses the point index and needs an edge in each of those slots.
                if (el->excluded) {
                    vd::exclude_point(mesh->points, f->points[m], c->value);
                } else {
                    f->edges[m]->dof_no = -2;
                    vd::set_value(mesh->edges->solution, f->edges[m]->id, c->value);
                }
            }
        }
}

void fem3d_DofList::h_oriented_dof_initiation(fem3d_BndcdList* L)
{
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        p->dof_no[0] = -2;
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        e->dof2_no = -2;
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        e->dof_no = -2;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        f->dof_no[0] = f->dof_no[1] = -2;
    // Points and second edge numbers are freed in all kept elements; first edge numbers and facets
    // follow in the next walk for eddy-current elements alone.
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        for (int i = 0; i < el->n_vertices; ++i)
            el->vertices[i]->dof_no[0] = -1;
        for (int k = 0; k < el->n_edges; ++k)
            el->edges[k]->dof2_no = -1;
    });
    auto eddy = [](const fem3d_Element* el) { return el->domain && el->domain->is_eddycurrent(); };
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!eddy(el))
            return;
        for (int k = 0; k < el->n_edges; ++k) {
            el->edges[k]->dof_no = -1;
            if (el->edges[k]->links)
                el->edges[k]->links->marker = -1;
        }
        free_facets(el);
    });
    // This must be a separate walk after the one above. An edge shared by a conductor and a
    // non-conducting element goes from -2 to -1 and back to -2, whatever the order of the
    // elements; in a single walk the result would depend on which came last.
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (eddy(el))
            return;
        for (int k = 0; k < el->n_edges; ++k)
            el->edges[k]->dof_no = -2;
        for (int k = 0; k < el->n_facets; ++k)
            el->facets[k]->dof_no[0] = el->facets[k]->dof_no[1] = -2;
    });
    if (L) {
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
            if (const fem3d_Dirichlet* c = vd::last_dirichlet_of(L, p->ref))
                vd::exclude_point(mesh->points, p, c->value);
        fem3d_EdgeList* edges = mesh->edges;
        for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
            // Dirichlet, floating and boundary-element references all fix an edge to 0, whatever
            // value the entry has.
            if (!vd::dirichlet_of(L, e->ref) && !vd::is_floating_reference(L, e->ref) &&
                !vd::is_bem_reference(L, e->ref))
                continue;
            // Without the array the second number keeps its mark, but the first is excluded in
            // either case.
            if (edges->value0) {
                e->dof2_no = -2;
                edges->value0[e->id] = 0.0;
            }
            e->dof_no = -2;
            vd::set_value(edges->solution, e->id, 0.0);
        }
    }
    bool any_nonlinear = false;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!nonlinear(el))
            return;
        // Recorded before the array test, because nonlinear elements call for the tree gauge below
        // even when there are no second edge values to clear.
        any_nonlinear = true;
        if (mesh->edges->value0 == nullptr)
            return;
        for (int k = 0; k < el->n_edges; ++k) {
            el->edges[k]->dof2_no = -2;
            mesh->edges->value0[el->edges[k]->id] = 0.0;
        }
        for (int k = 0; k < el->n_facets; ++k)
            vd::exclude_facet_values(mesh->facets, el->facets[k]);
    });
    // The tree is also built for an iterative solver if a kept element is nonlinear. The points
    // are collected only now, when the edge marks are final, and the gauge keeps its default
    // settings.
    if (sys->use_direct_solver || any_nonlinear)
        tree_gauge_generation(L, points_of_fixed_conductor_edges(mesh));
}
