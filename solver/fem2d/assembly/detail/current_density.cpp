// Current-density factor of a domain source: see the header.
#include "assembly/detail/current_density.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem_Source.h"
#include "yException2D.h"

namespace {

constexpr int kNoAreaType = 1;
constexpr int kNoAreaCode = 2;
constexpr int kCurrent = 1; // "Current", "Coil", "Coil2d"
constexpr int kCurrentDensity = 4;
constexpr char kNoArea[] = "source \"%s\" has no area on its %s side to spread its current over";

// The summed area (input units squared) of the domains the source lists
// with the given sign.
double side_area(const fem_Source& s, int sign, const fem2d_DomainList& domains)
{
    double area = 0.0;
    for (const fem2d_Domain* e = domains.head; e; e = e->next)
        if (s.is_domain_id(e->id) == sign)
            area += e->area;
    return area;
}

} // namespace

namespace planix_detail {

bool drives_current_density(const fem_Source& s)
{
    return s.type() == kCurrent || s.type() == kCurrentDensity;
}

double current_density_scale(const fem_Source& s, const fem2d_Domain& d,
                             const fem2d_DomainList& domains)
{
    if (s.type() == kCurrentDensity)
        return 1.0;
    if (s.type() != kCurrent)
        return 0.0;
    const int sign = s.is_domain_id(d.id);
    if (sign == 0)
        return 0.0;
    const double area = side_area(s, sign, domains);
    if (!(area > 0.0)) {
        const char* name = s.get_name() ? s.get_name() : "(unnamed)";
        throw yException2D(kNoAreaType, kNoAreaCode, kNoArea, name,
                           sign > 0 ? "positive" : "negative");
    }
    return s.num_turns() / area;
}

} // namespace planix_detail
