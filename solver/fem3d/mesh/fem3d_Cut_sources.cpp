// The choice, after the facet passes, of the cuts that carry the sources'
// currents. The passes cut the surface of a closed conductor twice per hole:
// one cut per hole links the section (its circulation round the rim of a
// section is the current through it), the other runs round the section and
// is a gauge of the interior (its circulation round every section
// vanishes), which no equation fixes. A cut's circulation round the rim of
// a source panel is the sum over the panel's facets, each walked in the
// sense of the outward normal of its conducting element on one side of the
// panel throughout. On each conductor with source panels the cuts are kept
// in order while their circulations round those panels stay independent;
// the others are eliminated, which keeps one current per panel loop and no
// gauge.
#include "fem3d_Cut.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "mesh/detail/conductor_regions.h"
#include "mesh/detail/cut_terms.h"
#include "mesh/detail/facet_walk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;
// Circulations are sums of link coefficients (small integers and their
// ratios): a column this small against its largest entry is a combination
// of the kept ones.
constexpr double kDependent = 1e-9;

using Circulations = std::map<int, double>; // cut number -> circulation

// The panels (positive ids) of the current and voltage sources: their
// terminal pairs' input and output panels, else their panel.
std::set<int> source_panels(const Fem3d_Sys& sys)
{
    std::set<int> ids;
    for (const fem_Source* s :
         sys.source_list ? sys.source_list->sources : std::vector<fem_Source*>()) {
        if (s == nullptr || (s->type() != kCurrentSource && s->type() != kVoltageSource))
            continue;
        std::vector<int> named{s->panel_id()};
        for (int j = 0; j < s->num_input_output_pair(); ++j) {
            named.push_back(s->input_panel(j));
            named.push_back(s->output_panel(j));
        }
        for (const int id : named)
            if (id > 0)
                ids.insert(id);
    }
    return ids;
}

// +1 when the walk round f turns about the outward normal of el, else -1.
double walk_sense(const vd::FacetWalk& w, const fem3d_Element& el)
{
    const fem3d_Point* const* p = w.corner;
    const double u[3] = {p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z};
    const double v[3] = {p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    double out[3] = {p[0]->x, p[0]->y, p[0]->z}; // from the element's centre to the facet
    for (int k = 0; k < el.n_vertices; ++k) {
        out[0] -= el.vertices[k]->x / el.n_vertices;
        out[1] -= el.vertices[k]->y / el.n_vertices;
        out[2] -= el.vertices[k]->z / el.n_vertices;
    }
    return n[0] * out[0] + n[1] * out[1] + n[2] * out[2] > 0.0 ? 1.0 : -1.0;
}

struct PanelRim {
    int region = -1; // the conductor the panel lies on
    Circulations circulation;
};

PanelRim panel_rim(const Fem3d_Mesh& mesh, const std::vector<int>& region, int panel)
{
    PanelRim rim;
    const fem3d_Domain* side = nullptr;
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next) {
        if (f->ref != panel)
            continue;
        const fem3d_Element* el = vd::conducting_side(*f, side);
        if (el == nullptr)
            continue;
        side = el->domain;
        if (rim.region < 0)
            rim.region = region[static_cast<std::size_t>(el->id)];
        const vd::FacetWalk w = vd::walk_facet(*f);
        const double sense = walk_sense(w, *el);
        for (int k = 0; k < f->n_edges; ++k)
            for (const vd::CutTerm& t : vd::terms_of(*f->edges[k]))
                rim.circulation[t.id] += sense * w.sign[k] * t.coeff;
    }
    return rim;
}

// Greedy independence of columns over the rows of one conductor's panels:
// each kept column is stored reduced, with a unit entry at its pivot row.
class IndependentColumns {
public:
    bool add(std::vector<double> column)
    {
        double size = 0.0;
        for (const double c : column)
            size = std::max(size, std::fabs(c));
        for (const Kept& k : kept_) {
            const double c = column[k.pivot];
            for (std::size_t i = 0; i < column.size(); ++i)
                column[i] -= c * k.column[i];
        }
        std::size_t pivot = 0;
        for (std::size_t i = 1; i < column.size(); ++i)
            if (std::fabs(column[i]) > std::fabs(column[pivot]))
                pivot = i;
        if (size == 0.0 || column.empty() || std::fabs(column[pivot]) <= kDependent * size)
            return false;
        const double p = column[pivot];
        for (double& c : column)
            c /= p;
        kept_.push_back({pivot, std::move(column)});
        return true;
    }

private:
    struct Kept {
        std::size_t pivot;
        std::vector<double> column;
    };
    std::vector<Kept> kept_;
};

} // namespace

void fem3d_Cut::keep_source_cuts()
{
    if (sys == nullptr)
        return;
    const std::set<int> panels = source_panels(*sys);
    if (panels.empty())
        return;
    const std::vector<int> region = vd::conductor_regions(*mesh);
    std::map<int, std::vector<Circulations>> rims; // by conductor
    for (const int panel : panels) {
        PanelRim rim = panel_rim(*mesh, region, panel);
        if (rim.region >= 0)
            rims[rim.region].push_back(std::move(rim.circulation));
    }
    std::vector<int> dropped;
    std::map<int, IndependentColumns> kept;
    for (const auto& [cut, r] : vd::cut_regions(*mesh, region)) {
        const auto on = rims.find(r);
        if (on == rims.end())
            continue;
        std::vector<double> column;
        for (const Circulations& c : on->second) {
            const auto it = c.find(cut);
            column.push_back(it == c.end() ? 0.0 : it->second);
        }
        if (!kept[r].add(std::move(column)))
            dropped.push_back(cut);
    }
    // Each elimination lowers the higher cut numbers: the highest goes first.
    std::sort(dropped.begin(), dropped.end(), std::greater<int>());
    for (const int cut : dropped)
        vd::eliminate_cut(*mesh->edges, {{cut, 1.0}});
}
