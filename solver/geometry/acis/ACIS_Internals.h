// The ACIS back end of a model: the entities restored from the last SAT
// file and the import of a body into model entities. Each back end is a
// user of the kernel: the kernel starts with the first and stops with the
// last, so deleting one model's back end never stops another's.
#pragma once

#include "acis.h"

#include <string>

inline namespace shapel {

class GModel;

class ACIS_Internals {
public:
    ACIS_Internals();
    ACIS_Internals(const ACIS_Internals& other);
    ACIS_Internals& operator=(const ACIS_Internals& other);
    ~ACIS_Internals();

    // 0 loaded, 1 the file does not open, 2 it does not restore (the model
    // is unchanged in both cases).
    int loadSAT(const std::string& path, GModel* model);
    void importBody(ENTITY* body, GModel* model);
    void addVertices(GModel* model, ENTITY_LIST& list);
    void addEdges(GModel* model, ENTITY_LIST& list);
    void addFaces(GModel* model, ENTITY_LIST& list);
    void addRegions(GModel* model, ENTITY_LIST& list);
    void synchronize(GModel* model);

private:
    ENTITY_LIST entities;
};

} // namespace shapel
