// The check that a static elastic problem holds its solid: the kept
// elements joined through shared facets make parts, which may meet others
// at points or edges; the fixed displacement components, and the meetings
// that tie the parts' motions, must leave none of their rigid motions
// free, else the stiffness is singular and a solve returns an arbitrary
// drift.
#pragma once

#include <string>

class Fem3d_Mesh;

namespace voluna::detail {

// After the displacement numbering (a component whose number is negative
// is fixed): refuses the problem when the fixed components of a part leave
// a rigid motion of it free. The line "Error: <analysis>: ..." is printed,
// then yException3D (10, 2) names the part's domains and the free motions.
void refuse_unheld_solid(const Fem3d_Mesh* mesh, const char* analysis);
// The same check's message ("<analysis>: the solid of ... is not held:
// ..."), or empty when every part is held; refuse_unheld prints and
// throws a message that is not empty as refuse_unheld_solid does.
std::string unheld_solid(const Fem3d_Mesh* mesh, const char* analysis);
void refuse_unheld(const std::string& message);

} // namespace voluna::detail
