/*
 * Turns a kernel body into model entities, from a SAT file or from a body handed in. loadSAT
 * restores the entity list and passes its first entity to importBody, which adds points, curves,
 * surfaces and then volumes. That order matters, because each constructor finds its
 * lower-dimensional neighbours by looking up kernel pointers already in the model. Every object
 * also holds one start of the kernel, given back in its destructor.
 */
#include "ACIS_Internals.h"

#include "ACISEdge.h"
#include "ACISFace.h"
#include "ACISRegion.h"
#include "ACISVertex.h"
#include "GModel.h"

#include <cstdio>

inline namespace shapel {

ACIS_Internals::ACIS_Internals()
{
    api_start_modeller(0);
    api_initialize_kernel();
}

// A copy starts the kernel again because its destructor will stop it too; copying the list alone
// would leave one stop more than starts.
ACIS_Internals::ACIS_Internals(const ACIS_Internals& other) : entities(other.entities)
{
    api_start_modeller(0);
    api_initialize_kernel();
}

// Both objects already hold their own start of the kernel, so only the list changes hands.
ACIS_Internals& ACIS_Internals::operator=(const ACIS_Internals& other)
{
    entities = other.entities;
    return *this;
}

ACIS_Internals::~ACIS_Internals()
{
    // The layer's kernel stops only with its last user.
    api_terminate_kernel();
    if (!api_stop_modeller().ok())
        std::printf("Unable to stop ACIS");
}

int ACIS_Internals::loadSAT(const std::string& path, GModel* model)
{
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp)
        return 1;
    const outcome restored = api_restore_entity_list(fp, true, entities);
    // A restore that succeeds but yields no entity counts as a failure, which also guarantees that
    // entities[0] exists below.
    if (!restored.ok() || entities.count() == 0) {
        std::printf("Unable to load ACIS FILE %s", path.c_str());
        std::fclose(fp);
        return 2;
    }
    std::printf("ACIS FILE %s Loaded", path.c_str());
    // Only the first restored entity is imported here and recorded as the model's body.
    importBody(entities[0], model);
    model->acisBody = entities[0];
    std::fclose(fp);
    return 0;
}

void ACIS_Internals::importBody(ENTITY* body, GModel* model)
{
    if (is_BODY(body)) {
        api_set_int_option("new_periodic_splitting", 0);
        // Splitting must come before the queries below, since it changes which vertices, edges and
        // faces the body has.
        api_split_periodic_faces(body);
        ENTITY_LIST vertices, edges, faces;
        api_get_vertices(body, vertices);
        addVertices(model, vertices);
        std::printf("BODY COUNT %d !\n", vertices.count());
        api_get_edges(body, edges);
        addEdges(model, edges);
        std::printf("BODY COUNT %d !\n", edges.count());
        api_get_faces(body, faces);
        addFaces(model, faces);
        std::printf("BODY COUNT %d !\n", faces.count());
    }
    // Volumes come last because each region looks up its boundary surfaces in the model. An open
    // body stops at surfaces.
    if (is_closed_solid_body(body)) {
        // A body handed over by the caller is not in the restored list.
        ENTITY_LIST bodies = entities;
        bodies.add(body);
        addRegions(model, bodies);
    }
}

void ACIS_Internals::addVertices(GModel* model, ENTITY_LIST& list)
{
    for (int i = 0; i < list.count(); ++i) {
        if (!is_VERTEX(list[i]))
            continue;
        auto* v = static_cast<VERTEX*>(list[i]);
        // A vertex already in the model is skipped, so importing a body again adds no duplicate.
        // New tags follow the highest in use: with 7 as the maximum, the next point gets 8.
        if (!model->findACISVertex(v))
            model->add(new ACISVertex(model, model->getMaxElementaryNumber(0) + 1, v));
    }
}

void ACIS_Internals::addEdges(GModel* model, ENTITY_LIST& list)
{
    for (int i = 0; i < list.count(); ++i) {
        if (!is_EDGE(list[i]))
            continue;
        auto* e = static_cast<EDGE*>(list[i]);
        if (model->findACISEdge(e))
            continue;
        // An end is null when the kernel edge has no vertex there or when that vertex was never
        // imported, so addVertices has to run first.
        GVertex* v0 = e->start() ? model->findACISVertex(e->start()) : nullptr;
        GVertex* v1 = e->end() ? model->findACISVertex(e->end()) : nullptr;
        model->add(new ACISEdge(model, e, model->getMaxElementaryNumber(1) + 1, v0, v1));
    }
}

void ACIS_Internals::addFaces(GModel* model, ENTITY_LIST& list)
{
    for (int i = 0; i < list.count(); ++i) {
        if (!is_FACE(list[i]))
            continue;
        auto* f = static_cast<FACE*>(list[i]);
        // The face constructor builds its loops from curves found in the model, so the edges must
        // have been added before this.
        if (!model->findACISFace(f))
            model->add(new ACISFace(model, f, model->getMaxElementaryNumber(2) + 1));
    }
}

void ACIS_Internals::addRegions(GModel* model, ENTITY_LIST& list)
{
    ENTITY_LIST copy = list, cells;
    api_ct_attach(copy);
    api_ct_get_all_cells(copy, cells);
    for (int i = 0; i < cells.count(); ++i) {
        // Each cell ends up with one party responsible for deleting it: a 3-D cell passes to its
        // region, which deletes it in its destructor, and the others are deleted here.
        if (is_CELL3D(cells[i]))
            model->add(new ACISRegion(model, static_cast<CELL*>(cells[i]),
                                      model->getMaxElementaryNumber(3) + 1));
        else
            api_del_entity(cells[i]);
    }
}

void ACIS_Internals::synchronize(GModel* model)
{
    // Reports counts only; the entities were added to the model during the import.
    std::printf("GModel imported:");
    std::printf("%d points", static_cast<int>(model->getNumVertices()));
    std::printf("%d curves", static_cast<int>(model->getNumEdges()));
    std::printf("%d surfaces", static_cast<int>(model->getNumFaces()));
    std::printf("%d volumes", static_cast<int>(model->getNumRegions()));
}

} // namespace shapel
