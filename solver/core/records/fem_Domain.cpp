// Region record: start values, copies with their own name, and the flags
// identified from the linked material.
#include "fem_Domain.h"

#include "fem_Material.h"

#include "detail/record_text.h"

namespace {

// A material value "is not 0" unless it compares equal to 0 (NaN is not 0).
bool material_value_not_zero(fem_Material& material, const char* name)
{
    return !(material.get_material(name) == 0.0);
}

} // namespace

fem_Domain::fem_Domain()
    : id(0), material_id(0), aux_int_a(0), aux_int_b(0), energy(0.0), aux_value(0.0), aux_flag(0),
      material(nullptr), motion(nullptr), lorenz_velocity(nullptr), lorenz_angular_velocity(0.0),
      next(nullptr), name_text(nullptr), conductor_flag(false), source_flag(false),
      eddycurrent_flag(false), coreloss_flag(false), pmloss_flag(false),
      displacementcurrent_flag(false), nonlinear_flag(false), force_flag(false), heat_flag(true),
      sensitivity_flag(false), mortar_master_flag(false), bem_flag(false), lorenz_flag(false),
      energy_flag(true), flux_flag(false), circuit_link(nullptr), circuit_orientation(1),
      source_orientation(1), mv_band_flag(false), remesh_flag(false)
{
}

fem_Domain::fem_Domain(const fem_Domain& other) : name_text(nullptr)
{
    copy_members(other);
}

fem_Domain& fem_Domain::operator=(const fem_Domain& other)
{
    if (this != &other)
        copy_members(other);
    return *this;
}

fem_Domain::~fem_Domain()
{
    delete[] name_text;
}

// Every member as it stands, except that the name is copied into a buffer
// of this record's own (shared names were released twice).
void fem_Domain::copy_members(const fem_Domain& other)
{
    char* const name_copy =
        other.name_text != nullptr ? corvex_detail::zero_filled_copy(other.name_text) : nullptr;
    id = other.id;
    material_id = other.material_id;
    aux_int_a = other.aux_int_a;
    aux_int_b = other.aux_int_b;
    energy = other.energy;
    aux_value = other.aux_value;
    aux_flag = other.aux_flag;
    sources = other.sources;
    material = other.material;
    motion = other.motion;
    lorenz_velocity = other.lorenz_velocity;
    lorenz_angular_velocity = other.lorenz_angular_velocity;
    next = other.next;
    delete[] name_text;
    name_text = name_copy;
    conductor_flag = other.conductor_flag;
    source_flag = other.source_flag;
    eddycurrent_flag = other.eddycurrent_flag;
    coreloss_flag = other.coreloss_flag;
    pmloss_flag = other.pmloss_flag;
    displacementcurrent_flag = other.displacementcurrent_flag;
    nonlinear_flag = other.nonlinear_flag;
    force_flag = other.force_flag;
    heat_flag = other.heat_flag;
    sensitivity_flag = other.sensitivity_flag;
    mortar_master_flag = other.mortar_master_flag;
    bem_flag = other.bem_flag;
    lorenz_flag = other.lorenz_flag;
    energy_flag = other.energy_flag;
    flux_flag = other.flux_flag;
    circuit_link = other.circuit_link;
    circuit_orientation = other.circuit_orientation;
    source_orientation = other.source_orientation;
    mv_band_flag = other.mv_band_flag;
    remesh_flag = other.remesh_flag;
}

void fem_Domain::set_name(const char* text)
{
    corvex_detail::replace_text(name_text, text);
}

void fem_Domain::conductor_identification()
{
    conductor_flag = material_value_not_zero(*material, "SIGMA");
}

void fem_Domain::eddycurrent_identification()
{
    eddycurrent_flag = material_value_not_zero(*material, "SIGMA");
}

void fem_Domain::displacementcurrent_identification()
{
    displacementcurrent_flag = material_value_not_zero(*material, "EPSILON");
}

void fem_Domain::nonlinear_identification()
{
    nonlinear_flag = material->is_bhnonlinear();
}
