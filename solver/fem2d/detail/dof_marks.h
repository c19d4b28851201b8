// Helpers shared by the dof-numbering families: the marks, the pattern
// rule R, the access to an entity's number and dof on a mortar side, and
// the checked writes of prescribed values into the mesh's value arrays.
#pragma once

class Fem2d_Sys;
class fem2d_Dof;
class fem2d_Edge;
class fem2d_Point;

namespace planix_detail {

constexpr int kFixedDof = -2;  // fixed or excluded: no dof
constexpr int kFreeDof = -1;   // free, not yet numbered

// Symmetric storage keeps the upper triangle (the default, also without a system).
bool symmetric_storage(const Fem2d_Sys* sys);
int problem_type(const Fem2d_Sys* sys);

// Rule R: column c enters the row of dof number r.
inline bool enters_row(bool symmetric, int r, int c)
{
    return symmetric ? c > r : c >= 0;
}

// Number and dof of an entity on mortar side 0 (ordinary), 1 or 2.
int side_number(const fem2d_Point& p, int side);
fem2d_Dof* side_dof(const fem2d_Point& p, int side);
int side_number(const fem2d_Edge& e, int side);
fem2d_Dof* side_dof(const fem2d_Edge& e, int side);

// Slot `index` of a value array of `count` entries, for a prescribed value.
// A missing array or an index outside it throws yException2D (11, 19)
// naming `what`; a fixed value must never be dropped silently.
double& value_slot(double* values, long count, long index, const char* what);

// Sends the formatted text to the host's progress log when the system has
// a context (at most 100 characters).
[[gnu::format(printf, 2, 3)]] void log_text(const Fem2d_Sys* sys, const char* format, ...);

}  // namespace planix_detail
