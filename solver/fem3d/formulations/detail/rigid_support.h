// The check that a static elastic problem holds its solid: every part of
// the kept elements (joined through shared points) must have fixed
// displacement components that leave none of its six rigid motions free,
// else its stiffness is singular and a solve returns an arbitrary drift.
#pragma once

class Fem3d_Mesh;

namespace voluna::detail {

// After the displacement numbering (a component whose number is negative
// is fixed): refuses the problem when the fixed components of a part leave
// a rigid motion of it free. The line "Error: <analysis>: ..." is printed,
// then yException3D (10, 2) names the part's domains and the free motions.
void refuse_unheld_solid(const Fem3d_Mesh* mesh, const char* analysis);

} // namespace voluna::detail
