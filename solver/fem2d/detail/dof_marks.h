// Helpers shared by the dof-numbering families: the marks, the pattern
// rule R, the access to an entity's number and dof on a mortar side, and
// the checked writes of prescribed values into the mesh's value arrays.
#pragma once

#include "fem2d_Edge.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"

class Fem2d_Sys;
class fem2d_Dof;
class fem2d_Triangle;

namespace planix_detail {

constexpr int kFixedDof = -2; // fixed or excluded: no dof
constexpr int kFreeDof = -1;  // free, not yet numbered

// A point that a periodic pairing maps onto itself (the centre of a pair
// through a point): the pairing asks nothing of it, so it stays an unknown.
// Paired anti-periodically it must equal its own negative and stays fixed
// at 0 with the other slaves.
inline bool pairs_with_itself_periodically(const fem2d_Point& p)
{
    return p.link && p.link->target.point == &p && p.link->factor > 0.0;
}

// The edge unknowns of t's domain, 0 .. 3 (0 without a domain).
int edge_dof_count(const fem2d_Triangle& t);

// Writes 0 where the array exists: clearing is no prescribed value.
inline void clear_slot(double* values, int count, int index)
{
    if (values && index >= 0 && index < count)
        values[index] = 0.0;
}

// Symmetric storage keeps the upper triangle (the default, also without a system).
bool symmetric_storage(const Fem2d_Sys* sys);
int problem_type(const Fem2d_Sys* sys);

// Rule R: column c enters the row of dof number r.
inline bool enters_row(bool symmetric, int r, int c)
{
    return symmetric ? c > r : c >= 0;
}

// Number and dof of an entity on mortar side 0 (ordinary), 1 or 2; inline,
// as the pattern builders ask once per triangle corner.
inline int side_number(const fem2d_Point& p, int side)
{
    if (side == 1)
        return p.mech_dof_numbers[0];
    if (side == 2)
        return p.mech_dof_numbers[1];
    return *p.current_dof_number;
}

inline fem2d_Dof* side_dof(const fem2d_Point& p, int side)
{
    if (side == 1)
        return p.aux_dof1;
    if (side == 2)
        return p.aux_dof2;
    return *p.current_dof;
}

inline int side_number(const fem2d_Edge& e, int side)
{
    if (side == 1)
        return e.mech_dof_numbers[0];
    if (side == 2)
        return e.mech_dof_numbers[1];
    return *e.current_dof_number;
}

inline fem2d_Dof* side_dof(const fem2d_Edge& e, int side)
{
    if (side == 1)
        return e.aux_dof1;
    if (side == 2)
        return e.aux_dof2;
    return *e.current_dof;
}

// Slot `index` of a value array of `count` entries, for a prescribed value.
// A missing array or an index outside it throws yException2D (11, 19)
// naming `what`; a fixed value must never be dropped silently.
double& value_slot(double* values, long count, long index, const char* what);

// Sends the formatted text to the host's progress log when the system has
// a context (at most 100 characters).
[[gnu::format(printf, 2, 3)]] void log_text(const Fem2d_Sys* sys, const char* format, ...);

} // namespace planix_detail
