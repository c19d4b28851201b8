// The model's side of the ACIS back end (a layer over OpenCASCADE).
#include "GModel.h"

#include "acis/ACIS_Internals.h"

inline namespace shapel {

int GModel::readACISSAT(const std::string& path)
{
    if (acisInternals)
        return 0;
    acisInternals = new ACIS_Internals;
    const int status = acisInternals->loadSAT(path, this);
    if (status != 0)
        _deleteACISInternals(); // nothing was loaded: the model stays as it was
    else
        acisInternals->synchronize(this);
    return status;
}

int GModel::importACISShape(ENTITY* shape)
{
    _deleteACISInternals();
    destroy(true);
    acisInternals = new ACIS_Internals;
    acisBody = shape;
    if (shape) {
        acisInternals->importBody(shape, this);
        acisInternals->synchronize(this);
    }
    return 0;
}

void GModel::_deleteACISInternals()
{
    delete acisInternals;
    acisInternals = nullptr;
}

} // namespace shapel
