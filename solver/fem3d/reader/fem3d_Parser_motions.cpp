// The "Motion" section, as far as this build moves conductors: items whose
// "lorenz" object gives a translation velocity make their domains Lorentz
// domains (the eddy-current solve of moving conductors) and set the
// system's Lorentz switch. Motion of the mesh itself (steps, remeshing,
// sliding boundaries) and rotating or levitating Lorentz domains answer
// "not available in this build"; no motion record is made, so the rest of
// the run sees a mesh that does not move.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "reader/detail/json_items.h"

#include <string>

using voluna::reader::json;
using voluna::reader::to_int;

namespace {

constexpr const char* kMotionCount = "Error: The number of motions is set incorrectly!\n";
constexpr int kNoDomainType = 4;
constexpr int kNoDomainCode = 1050032;

bool flag_set(const json& item, const char* key)
{
    return item.contains(key) && item.at(key).get<bool>();
}

// What of the item this build cannot do, or null.
const char* beyond_this_build(const json& item)
{
    if (!item.contains("lorenz"))
        return "a motion of the mesh";
    if (item.contains("steps_motion") && to_int(item.at("steps_motion")) > 0)
        return "a stepped motion of the mesh";
    if (flag_set(item, "remesh") || flag_set(item, "slip_boundary"))
        return "remeshing and sliding boundaries";
    const json& lorenz = item.at("lorenz");
    if (lorenz.contains("rotation") || lorenz.contains("levitation"))
        return "rotating and levitating conductors of the Lorentz term";
    if (!lorenz.contains("translation"))
        return "a Lorentz motion without a translation";
    return nullptr;
}

} // namespace

void fem3d_Parser::read_motions_json(json section)
{
    const int n = voluna::reader::counted_items(section, kMotionCount);
    for (int i = 0; i < n; ++i) {
        const json& item = voluna::reader::item_at(section, i);
        if (const char* what = beyond_this_build(item))
            voluna::detail::not_available(
                (std::string("\"Motion\" item ") + std::to_string(i) + ": " + what).c_str());
        const int moving =
            item.contains("num_mov_domains") ? to_int(item.at("num_mov_domains")) : 0;
        if (moving <= 0)
            throw yException3D(kNoDomainType, kNoDomainCode, "No moving domain is assigned!");
        const json& velocity = item.at("lorenz").at("velocity");
        const json& ids = item.at("mov_domains");
        for (int j = 0; j < moving && j < static_cast<int>(ids.size()); ++j)
            for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
                if (d->id != to_int(ids.at(static_cast<std::size_t>(j))))
                    continue;
                if (d->lorenz_velocity == nullptr)
                    d->lorenz_velocity = new double[3];
                for (int k = 0; k < 3; ++k)
                    d->set_lorenz_v(velocity.at(static_cast<std::size_t>(k)).get<double>(), k);
                d->set_lorenz();
            }
        sys->lorenz_gauge = true;
    }
}
