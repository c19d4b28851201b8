// The sources of a 3-D problem (Corvex's source list, which owns and frees
// them) with the operations that attach them to domains and panels and turn
// permanent-magnet directions with a rotating part.
#pragma once

#include "fem_SourceList.h"

#include <array>
#include <map>
#include <vector>

class fem3d_Domain;
class fem3d_DomainList;
class fem3d_PanelList;
class fem3d_Point;
class fem_Source;

class fem3d_SourceList : public fem_SourceList {
public:
    // Appends each source to the domains it names; flux-density sources
    // without a domain to the domains whose first element's label is the
    // source's panel id.
    void assign_source_to_domain(fem3d_DomainList* domains);
    // Links every panel to the last source that names it (as a source face
    // or a port face); a current density becomes a current through the
    // first such panel's area (in m^2: the mesh's length_scale squared
    // times its area). Total forces become forces per area.
    void assign_source_to_panel(fem3d_PanelList* panels, double length_scale);
    // Gives every rotated magnet its direction before the first rotation.
    void refresh_linked_values();
    // Turns the direction of every permanent magnet of the given domains by
    // angle (radians) about the unit axis through centre; the direction
    // before the first turn is kept for refresh_linked_values.
    void rotate_magnet_sources(fem3d_DomainList* domains, std::vector<fem3d_Domain*> moving,
                               double angle, fem3d_Point* centre, double* axis);

private:
    // The saved direction of each rotated magnet, for the sources' lifetime.
    std::map<const fem_Source*, std::array<double, 3>> saved_directions_;
};
