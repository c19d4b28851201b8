// Attaching sources to domains and panels, and turning permanent-magnet
// directions with a rotating part.
#include "fem3d_SourceList.h"

#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem_Source.h"

#include <algorithm>
#include <set>

namespace {

// Source kinds of the shared kind table.
constexpr int kCurrent = 1;
constexpr int kCurrentDensity = 4;
constexpr int kPermanentMagnet = 6;
constexpr int kFluxDensity = 8;
constexpr int kTotalForce = 19;

// One panel can be named as input or output by several pairs, so every pair is checked until one
// fits.
bool names_port_face(const fem_Source* s, int panel)
{
    for (int k = 0; k < s->num_input_output_pair(); ++k)
        if (s->input_panel(k) == panel || s->output_panel(k) == panel)
            return true;
    return false;
}

} // namespace

void fem3d_SourceList::assign_source_to_domain(fem3d_DomainList* domains)
{
    for (fem3d_Domain* d = domains->head; d != nullptr; d = d->next)
        for (fem_Source* s : sources)
            if (s && s->is_domain_id(d->id))
                d->set_source(s);
    // This second pass catches flux-density sources that have no domain (negative id) and are tied
    // to a panel number, which is compared with the label of the domain's first element. Domains
    // without elements are skipped.
    for (fem3d_Domain* d = domains->head; d != nullptr; d = d->next)
        for (fem_Source* s : sources)
            if (s && s->type() == kFluxDensity && s->domain_id() < 0 && d->first_element &&
                s->panel_id() == d->first_element->label)
                d->set_source(s);
}

void fem3d_SourceList::assign_source_to_panel(fem3d_PanelList* panels, double length_scale)
{
    std::set<const fem_Source*> converted;
    // If several sources claim a panel, the last one in list order stays in p->source.
    auto link = [&](fem3d_Panel* p, fem_Source* s) {
        p->source = s;
        // Converts a density to a total once, with the area of the first panel linked. Density 5
        // on area 2 with scale 0.1 gives 5 * 2 * 0.01 = 0.1. The kind then reads kCurrent, so
        // further panels leave the value alone.
        if (s->type() == kCurrentDensity && converted.insert(s).second) {
            const double current = s->value() * p->area * length_scale * length_scale;
            s->set_type(kCurrent);
            s->set_value(current);
        }
    };
    for (fem3d_Panel* p = panels->head; p != nullptr; p = p->next)
        for (fem_Source* s : sources) {
            if (s == nullptr)
                continue;
            if (s->is_src_face_id(p->id))
                link(p, s);
            if (names_port_face(s, p->id))
                link(p, s);
        }
    // Spreads a total force over the summed area of its panels: (6, 0, 3) over 1.5 becomes (4, 0,
    // 2). The kind stays kTotalForce, so a repeated call would divide the divided values again.
    for (fem_Source* s : sources) {
        if (s == nullptr || s->type() != kTotalForce)
            continue;
        double area = 0.0;
        for (const fem3d_Panel* p = panels->head; p != nullptr; p = p->next)
            if (s->is_src_face_id(p->id))
                area += p->area;
        const double f[3] = {s->value(0), s->value(1), s->value(2)};
        for (int i = 0; i < 3; ++i)
            s->set_value(i, f[i] / area);
    }
}

// Puts back the directions held before the first turn. The saved entries remain, so this can be
// repeated after later turns.
void fem3d_SourceList::refresh_linked_values()
{
    for (fem_Source* s : sources) {
        const auto saved = saved_directions_.find(s);
        if (saved != saved_directions_.end())
            for (int i = 0; i < 3; ++i)
                s->set_value(i, saved->second[i]);
    }
}

void fem3d_SourceList::rotate_magnet_sources(fem3d_DomainList* domains,
                                             std::vector<fem3d_Domain*> moving, double angle,
                                             fem3d_Point* centre, double* axis)
{
    for (fem3d_Domain* d = domains->head; d != nullptr; d = d->next) {
        // Domains are matched by id, not by address, and null entries in moving are ignored.
        const bool listed = std::any_of(moving.begin(), moving.end(),
                                        [d](const fem3d_Domain* m) { return m && m->id == d->id; });
        if (!listed)
            continue;
        for (fem_Source* s : d->sources) {
            if (s == nullptr || s->type() != kPermanentMagnet)
                continue;
            // Read before the turn, since v is also what gets saved below.
            const std::array<double, 3> v = {s->value(0), s->value(1), s->value(2)};
            fem3d_Point turned;
            turned.set_coor(v[0], v[1], v[2]);
            turned.self_rotation(angle, centre, axis);
            s->set_value(0, turned.x);
            s->set_value(1, turned.y);
            s->set_value(2, turned.z);
            // try_emplace does not overwrite: after two turns of (1, 0, 0) the entry still holds
            // (1, 0, 0), while the source carries both turns.
            saved_directions_.try_emplace(s, v);
        }
    }
}
