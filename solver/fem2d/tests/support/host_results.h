// A motor-application results record as the host makes it: the five
// tables with their value columns, wired into the record. Header-only.
#pragma once

#include "IMotorAppResults.h"
#include "fem_Table_Multicol.h"

namespace host_results {

struct HostTables {
    fem_Table_Multicol torque{1}, back_emf{3}, current{3}, ohmic{1}, core{1};
    KOR::IMotorAppResults record;
    HostTables()
    {
        record.torque = &torque;
        record.back_emf = &back_emf;
        record.current = &current;
        record.ohmic_loss = &ohmic;
        record.core_loss = &core;
    }
    HostTables(const HostTables&) = delete;
    HostTables& operator=(const HostTables&) = delete;
};

} // namespace host_results
