// Linking the sources to the mesh again without converting them twice.
#pragma once

#include "fem3d_SourceList.h"
#include "fem_Source.h"

#include <vector>

namespace voluna::detail {

// Runs relink, which links list's sources to the domains or panels again,
// and gives every source back the kind and values it held before: the
// linking's one-time conversions (a total force per area, a current density
// times the area) are the reader's, made once.
template <class Relink> void relink_keeping_source_values(fem3d_SourceList& list, Relink relink)
{
    struct Value {
        fem_Source* source;
        int type;
        double scalar, vector[3];
    };
    std::vector<Value> kept;
    for (fem_Source* src : list.sources)
        if (src)
            kept.push_back(
                {src, src->type(), src->s_value(), {src->value(0), src->value(1), src->value(2)}});
    relink();
    for (const Value& v : kept) {
        v.source->set_type(v.type);
        v.source->set_value(v.scalar);
        for (int i = 0; i < 3; ++i)
            v.source->set_value(i, v.vector[i]);
    }
}

} // namespace voluna::detail
