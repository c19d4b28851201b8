// The port chain of a test system: ports appended as the port reader
// appends them (the system's port flags set), and freed with their
// parameter records.
#pragma once

#include <vector>

class Fem3d_Sys;
class fem_Circuit_Port;

namespace voluna_test {

fem_Circuit_Port* append_port(Fem3d_Sys& sys, const char* name, const std::vector<int>& first,
                              const std::vector<int>& second);
void delete_ports(Fem3d_Sys& sys);

} // namespace voluna_test
