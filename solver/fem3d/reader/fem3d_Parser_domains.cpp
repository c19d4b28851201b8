// The "Domain" section: one fem3d_Domain per item with its id, name,
// material id and region flags, chained through both next pointers. The
// list is built aside and installed in the mesh only when every item read.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "yException3D.h"

#include "reader/detail/json_items.h"

#include <memory>
#include <string>

using voluna::reader::json;

namespace {

constexpr const char* kDomainCount = "Error: The number of domains is set incorrectly!\n";
constexpr int kSectionType = 3;
constexpr int kDomainCode = 1050041;

bool flag(const json& item, const char* key, bool required)
{
    if (!required && !item.contains(key))
        return false;
    return item.at(key).get<bool>();
}

void read_domain(fem3d_Domain& d, const json& item)
{
    d.id = voluna::reader::to_int(item.at("id"));
    d.set_name(item.at("name").get<std::string>().c_str());
    d.material_id = voluna::reader::to_int(item.at("materialID"));
    if (flag(item, "is_force", true))
        d.force_computation_set(true);
    if (flag(item, "is_eddycurrent", true))
        d.set_eddycurrent();
    if (flag(item, "is_coreloss", false))
        d.set_coreloss();
    if (flag(item, "is_PMloss", false))
        d.set_PMloss();
    if (flag(item, "bem", false))
        d.set_bem();
}

} // namespace

void fem3d_Parser::read_domains_json(json section)
{
    const int n = voluna::reader::counted_items(section, kDomainCount);
    if (n == 0)
        throw yException3D(kSectionType, kDomainCode, "the domain section lists no domain");
    auto list = std::make_unique<fem3d_DomainList>();
    for (int i = 0; i < n; ++i) {
        auto* d = new fem3d_Domain();
        list->add_domain(d);
        read_domain(*d, voluna::reader::item_at(section, i));
    }
    if (mesh->domains) {
        mesh->domains->delete_domain_list();
        delete mesh->domains;
    }
    mesh->domains = list.release();
}
