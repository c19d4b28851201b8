// The terminal panels of a "Current" or "Voltage" source: one per sub-group
// when its terminal pairs drive more than one conductor (a "dom_id" list),
// else its head panel (several faces of one terminal keep their head).
#pragma once

#include "fem_Source.h"

#include <vector>

namespace voluna::detail {

// Whether the pairs of s name more than one input domain: its sub-groups
// are separate conductors, each entered through its own panel.
inline bool drives_sub_groups(const fem_Source& s)
{
    for (int j = 1; j < s.num_input_output_pair(); ++j)
        if (s.input_domain(j) != s.input_domain(0))
            return true;
    return false;
}

inline std::vector<int> source_panels(const fem_Source& s)
{
    if (!drives_sub_groups(s))
        return {s.panel_id()};
    std::vector<int> panels;
    for (int j = 0; j < s.num_input_output_pair(); ++j)
        panels.push_back(s.input_panel(j));
    return panels;
}

} // namespace voluna::detail
