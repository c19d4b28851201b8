// Sources of a solve: boundary lines and domains bound to their sources
// (Current and Charge turned into densities by the domain area), the
// current-source time update, terminal counts and Dirichlet values.
#include "fem2d_SolutionSources.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include <sstream>
#include <string>

namespace {

constexpr int kCurrent = 1;
constexpr int kCharge = 3;
constexpr int kCurrentDensity = 4;
constexpr int kChargeDensity = 5;
constexpr int kNoAreaType = 1;
constexpr int kNoAreaCode = 2;

// Divides the source by the area: an expression gets "(" text ")/" area
// (six significant digits, as a stream writes it) and is recompiled.
void divide_by_area(fem_Source& s, double area, int domain_id)
{
    if (area == 0.0)
        throw yException2D(kNoAreaType, kNoAreaCode,
                           "domain %d has no area to turn a source into a density", domain_id);
    if (s.is_expr()) {
        std::ostringstream text;
        text << "(" << s.exp_s_string() << ")/" << area;
        s.set_exp_s_string(text.str());
        s.update_exp_s();
    } else {
        s.set_value(s.s_value() / area);
    }
}

} // namespace

void fem2d_LineList::assign_sources(fem_SourceList* sources, fem2d_LineList* lines)
{
    if (!sources || !lines)
        return;
    for (fem2d_Line* l = lines->head; l; l = l->next)
        for (fem_Source* s : sources->sources)
            if (s && s->panel_id() == l->id)
                l->source = s;
}

void fem2d_DomainList::assign_sources(fem_SourceList* sources, fem2d_DomainList* domains)
{
    if (!sources || !domains)
        return;
    for (fem2d_Domain* d = domains->head; d; d = d->next)
        for (fem_Source* s : sources->sources) {
            if (!s)
                continue;
            const int direction = s->is_domain_id(d->id);
            if (direction == 0)
                continue;
            if (s->type() == kCurrent || s->type() == kCurrentDensity)
                d->source_direction = direction;
            if (s->type() == kCurrent) {
                s->set_type(kCurrentDensity);
                divide_by_area(*s, d->area, d->id);
            } else if (s->type() == kCharge) {
                s->set_type(kChargeDensity);
                divide_by_area(*s, d->area, d->id);
            }
            d->set_source(s);
        }
}

void assign_dirichlet_values(double** target, Fem2d_Mesh* mesh, fem2d_BndcdList* bc)
{
    if (!target || !target[0] || !mesh || !mesh->points || !bc)
        return;
    const int n = mesh->points->count;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
            if (d->id == p->reference && p->id >= 0 && p->id < n)
                target[0][p->id] = d->value();
}

namespace {

// The first "Current" source of the list (on a terminal's panel, when asked)
// brought to time t: its value then, or 0 without one.
double first_current_at(fem_SourceList* sources, double t, bool on_panel)
{
    if (!sources)
        return 0.0;
    for (fem_Source* s : sources->sources)
        if (s && s->type() == kCurrent && (!on_panel || s->panel_id() >= 0)) {
            s->update_time_space(t, nullptr);
            return s->value();
        }
    return 0.0;
}

} // namespace

double update_current_source_time(fem_SourceList* sources, double t)
{
    return first_current_at(sources, t, false);
}

double update_terminal_current_time(fem_SourceList* sources, double t)
{
    return first_current_at(sources, t, true);
}

bool count_terminal_sources(fem_SourceList* sources, int* count)
{
    int n = 0;
    if (sources)
        for (const fem_Source* s : sources->sources)
            if (s && s->is_terminal())
                ++n;
    *count = n;
    return n > 0;
}
