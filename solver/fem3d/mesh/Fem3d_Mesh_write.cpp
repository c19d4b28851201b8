// The mesh text dumps "_old.prb", "_new.prb" and "_new.msh". Only
// tetrahedra are written with their vertices; other elements keep their
// leading columns. A file that cannot be created, or a header that fails,
// leaves no open file behind.
#include "Fem3d_Mesh.h"

#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException3D.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr const char* kOpenFailLine = "Unable to open the input file *_new.prb!";
constexpr int kInvalidProblemType = 4;
constexpr int kInvalidProblemCode = 1050012;
constexpr int kOpenFailTypeMeshWrite = 1;
constexpr int kOpenFailCodeMeshWrite = 1;
constexpr double kVacuumPermittivity = 8.8541878176e-12;   // F/m
constexpr double kVacuumPermeability = 1.2566370614359e-6; // H/m

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives the null of a
// failed fopen.
struct MeshFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using WrittenFile = std::unique_ptr<FILE, MeshFileCloser>;

// Opening empties an existing file of the same name, so an earlier dump is lost even if a later
// step throws. A failed open is reported on the console first, then thrown with the path.
WrittenFile create(const std::string& path)
{
    WrittenFile file(std::fopen(path.c_str(), "w+"));
    if (!file) {
        std::printf("%s\n", kOpenFailLine);
        throw yException3D(kOpenFailTypeMeshWrite, kOpenFailCodeMeshWrite,
                           "Unable to open the input file %s!", path.c_str());
    }
    return file;
}

// The problem-type word of the header, or null.
const char* problem_word(int type)
{
    // The type numbers have gaps: 4 gives "mdt" and 11 gives "hcs", but 6 to 10 reach the default.
    // A new type needs a case here, or write_header_prb throws for it.
    switch (type) {
    case 0:
        return "es";
    case 1:
        return "dc";
    case 2:
        return "ms";
    case 3:
        return "md";
    case 4:
        return "mdt";
    case 5:
        return "ed";
    case 11:
        return "hcs";
    case 12:
        return "hct";
    case 15:
        return "elst";
    case 22:
        return "pzes";
    case 23:
        return "pzed";
    case 24:
        return "pezf";
    default:
        return nullptr;
    }
}

// +1.0 or -1.0, the sign of the Jacobian determinant; kept in the element.
double tetra_orientation(fem3d_Element* el)
{
    // The tetra record is read without a check, so the element must have one. Exchanging two
    // vertices turns the sign round; a sign that is not above zero counts as -1.0, so the result
    // is never 0.
    const fem3d_Tetra* t = el->tetra;
    const fem_Jacobian3 j(t->vertices[0], t->vertices[1], t->vertices[2], t->vertices[3], 0);
    el->orientation = j.sign > 0 ? 1.0 : -1.0;
    return el->orientation;
}

int domain_number(const fem3d_Element* el)
{
    // A linked domain takes precedence; the number stored in the element serves only while none is
    // linked.
    return el->domain ? el->domain->id : el->domain_id;
}

} // namespace

// Each writer appends to the same stream, so the order of the calls is the order of the sections.
// The header comes first and can throw, which then leaves an empty file.
void Fem3d_Mesh::write_old_prb(const char* base)
{
    WrittenFile file = create(std::string(base) + "_old.prb");
    write_header_prb(file.get(), base);
    write_nodes_prb(file.get());
    write_old_elements_prb(file.get());
    write_boundary_prb(file.get());
    write_domain_prb(file.get());
    write_material_prb(file.get());
}

void Fem3d_Mesh::write_new_prb(const char* base)
{
    WrittenFile file = create(std::string(base) + "_new.prb");
    write_header_prb(file.get(), base);
    write_nodes_prb(file.get());
    write_new_elements_prb(file.get());
}

void Fem3d_Mesh::write_msh(const char* base)
{
    WrittenFile file = create(std::string(base) + "_new.msh");
    write_nodes_msh(file.get());
    write_elements_msh(file.get());
}

void Fem3d_Mesh::write_header_prb(FILE* file, const char* title)
{
    // Without a sys the type is 0, written as "es". The word is looked up before the first
    // fprintf, so a refused type writes no part of the header.
    const int type = sys ? sys->problem_type : 0;
    const char* word = problem_word(type);
    if (word == nullptr) {
        std::printf(" Invalide problem type: %d\n", type);
        throw yException3D(kInvalidProblemType, kInvalidProblemCode, " Invalide problem type: %d\n",
                           type);
    }
    std::fprintf(file, "Problem Description \n");
    std::fprintf(file, "  Title        {%s} \n", title);
    std::fprintf(file, "  ProblemType  {%s} \n", word);
    std::fprintf(file, "  Unit         {%s} \n", unit.c_str());
    std::fprintf(file, "  Dimension    {%d} \n", 3);
    std::fprintf(file, "  Formulation  {both} \n");
    std::fprintf(file, "  Solver       {iterative} \n\n");
}

void Fem3d_Mesh::write_nodes_prb(FILE* file)
{
    // The announced number is the list's own counter, not a count of the walk, so the two must
    // agree. points must be set here, unlike domains in write_domain_prb.
    std::fprintf(file, "\nNode {%d}\n", points->count);
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        std::fprintf(file, " %5d %15.6e %15.6e %15.6e\n", p->id, p->x, p->y, p->z);
}

void Fem3d_Mesh::write_nodes_msh(FILE* file)
{
    std::fprintf(file, "%d     3\n", points->count);
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        std::fprintf(file, " %5d %15.6e %15.6e %15.6e\n", p->id, p->x, p->y, p->z);
}

void Fem3d_Mesh::write_old_elements_prb(FILE* file)
{
    std::fprintf(file, "\nElement {%d}\n", elements->count);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        // The tetra record's id is preferred to the element's own. write_elements_msh prints
        // el->id instead, so the first columns of the dumps can differ.
        const int shape_id = el->tetra ? el->tetra->id : el->id;
        std::fprintf(file, "    ");
        std::fprintf(file, " %3d %s %3d %3d", shape_id, "TETLIN", domain_number(el),
                     domain_number(el));
        if (el->kind == 0) {
            fem3d_Point* const* v = el->tetra->vertices;
            fem3d_Facet* const* f = el->tetra->facets;
            std::fprintf(file, " %6d %6d", v[0]->id, v[1]->id);
            std::fprintf(file, " %6d %6d", v[2]->id, v[3]->id);
            // Facet references go out in reverse local order, while write_new_elements_prb writes
            // them forward: references 10, 11, 12, 13 of facets 0 to 3 appear here as 13 12 11 10.
            std::fprintf(file, " %6d %6d", f[3]->ref, f[2]->ref);
            std::fprintf(file, " %6d %6d", f[1]->ref, f[0]->ref);
        }
        std::fprintf(file, " \n");
    }
}

void Fem3d_Mesh::write_new_elements_prb(FILE* file)
{
    std::fprintf(file, "\nElement {%d}\n", elements->count);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        const int shape_id = el->tetra ? el->tetra->id : el->id;
        std::fprintf(file, "    ");
        std::fprintf(file, " %3d %s %3d ", shape_id, "TETLIN", domain_number(el));
        if (el->kind == 0) {
            // Called for what it stores in el->orientation, so this dump changes the elements. The
            // vertices still go out in stored order, without the exchange made in
            // write_elements_msh.
            tetra_orientation(el);
            fem3d_Point* const* v = el->tetra->vertices;
            fem3d_Facet* const* f = el->tetra->facets;
            std::fprintf(file, " %6d %6d %6d %6d", v[0]->id, v[1]->id, v[2]->id, v[3]->id);
            std::fprintf(file, " %6d %6d %6d %6d", f[0]->ref, f[1]->ref, f[2]->ref, f[3]->ref);
        }
        std::fprintf(file, " \n");
    }
}

void Fem3d_Mesh::write_elements_msh(FILE* file)
{
    std::fprintf(file, "%d\n", elements->count);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        const int second = el->domain ? el->domain->material_id : 0;
        std::fprintf(file, "    ");
        std::fprintf(file, " %3d %3d %3d %3d", el->id, el->n_vertices, domain_number(el), second);
        if (el->kind == 0) {
            fem3d_Point* const* v = el->tetra->vertices;
            std::fprintf(file, " %6d %6d", v[0]->id, v[1]->id);
            // One exchange of two vertices flips the determinant's sign, so a tetrahedron of
            // negative orientation is written with its last two swapped: 5 6 7 8 becomes 5 6 8 7.
            // The element's own vertex order is not touched.
            if (tetra_orientation(el) > 0.0)
                std::fprintf(file, " %6d %6d", v[2]->id, v[3]->id);
            else
                std::fprintf(file, " %6d %6d", v[3]->id, v[2]->id);
        }
        std::fprintf(file, " \n");
    }
}

void Fem3d_Mesh::write_boundary_prb(FILE* file)
{
    const fem3d_BndcdList* bc = sys ? sys->bndcd_list : nullptr;
    const int total = bc ? bc->dirichlet.count + bc->floating.count + bc->neumann.count : 0;
    std::fprintf(file, "\nBoundaryCondition {%d}\n", total);
    // The heading is already written, so a mesh without conditions still has the section, with a
    // count of 0.
    if (bc == nullptr)
        return;
    int k = 0;
    for (const fem3d_Dirichlet* d = bc->dirichlet.head; d != nullptr; d = d->next, ++k) {
        // Passing null for %s is undefined, hence the empty string. k is the position in the list,
        // from 0, and is unrelated to d->id.
        std::fprintf(file, "    %d dirichlet %s ", k, d->name ? d->name : "");
        std::fprintf(file, " P %d %e \n", d->id, d->value);
    }
}

void Fem3d_Mesh::write_domain_prb(FILE* file)
{
    std::fprintf(file, "\nDomain {%d} \n", domains ? domains->count : 0);
    if (domains == nullptr)
        return;
    for (const fem3d_Domain* d = domains->head; d != nullptr; d = d->next)
        std::fprintf(file, "    %d  %6s %d 0 0 0\n", d->id, d->name() ? d->name() : "",
                     d->material_id);
}

void Fem3d_Mesh::write_material_prb(FILE* file)
{
    const fem_MaterialList* materials = sys ? sys->material_list : nullptr;
    std::fprintf(file, "\nMaterial {%d} \n", materials ? materials->count : 0);
    if (materials == nullptr)
        return;
    for (fem_Material* m = materials->head; m != nullptr; m = m->next) {
        std::fprintf(file, "    %3d  %6s ", m->id, m->get_name() ? m->get_name() : "");
        std::fprintf(file, "eps_r ");
        // The material holds absolute values, and the division makes them relative: an EPSILON of
        // about 3.5417e-11 F/m gives eps_r 4. SIGMA has no such reference and is written as it is.
        std::fprintf(file, "%12.5e ", m->get_material("EPSILON") / kVacuumPermittivity);
        std::fprintf(file, " mu_r %12.5e ", m->get_material("MU") / kVacuumPermeability);
        std::fprintf(file, " sigma %12.5e \n", m->get_material("SIGMA"));
    }
}
