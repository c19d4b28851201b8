// The lumped-solution file: the rows of all ports, port by port and entry
// by entry, in one section per value slot. Values stand ten to a line,
// every line but the last of a section ending in " \"; doubles are written
// as "%g" writes them (6 significant digits).
#include "fem2d_CircuitExtraction.h"

#include "Fem2d_Sys.h"
#include "detail/error_codes.h"
#include "fem2d_PortList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "yException2D.h"

#include <complex>
#include <cstdio>
#include <string>

namespace {

// Turns the values stored in the port entries into one text file. lumped_solution_map names and
// opens the file, picks the sections from the formulation and the problem type, and has
// write_section walk the ports for each; write_value formats a single entry. Nothing is computed
// here except the mean of two stored values, so the extraction has to set the port values before
// the call.
constexpr int kValuesPerLine = 10;

enum class Slot { kFirst, kSecond, kMean, kComplexFirst, kComplexSecond };

struct Section {
    const char* header;
    Slot slot;
};

// The file name's parts after the case name.
std::string lumped_name(Fem2d_Sys& sys, int formulation, int sensitivity, int index, int step)
{
    std::string name = sys.case_name();
    if (formulation == 0)
        name += "_primal_solution";
    // The capacitance part goes before the sensitivity part, the parts of the other problem types
    // after it: "_lumped_capacitance_sensitivity_1st" but "_sensitivity_1st_lumped_resistance".
    if (sys.problem_type == 0)
        name += "_lumped_capacitance";
    if (sensitivity == 1)
        name += "_sensitivity_1st";
    if (sys.problem_type == 1)
        name += "_lumped_resistance";
    else if (sys.problem_type == 2)
        name += "_lumped_inductance";
    else if (sys.problem_type == 3)
        name += "_lumped_resistance_inductance";
    // A negative index or step drops its part, as in the motor sweep, which passes -2 for both. No
    // separator stands between them: index 2 and step 3 give "_23".
    if (index >= 0)
        name += "_" + std::to_string(index);
    if (step >= 0)
        name += std::to_string(step);
    return name;
}

void write_value(std::FILE* f, const fem_Circuit_Param& e, Slot slot)
{
    switch (slot) {
    case Slot::kFirst:
        std::fprintf(f, "%g", e.port_value(0));
        break;
    case Slot::kSecond:
        std::fprintf(f, "%g", e.port_value(1));
        break;
    case Slot::kMean:
        std::fprintf(f, "%g", (e.port_value(0) + e.port_value(1)) / 2.0);
        break;
    case Slot::kComplexFirst:
    case Slot::kComplexSecond: {
        // A complex value prints as two numbers but counts as one of the ten on a line.
        const std::complex<double> z = e.complex_port_value(slot == Slot::kComplexFirst ? 0 : 1);
        std::fprintf(f, "%g %g", z.real(), z.imag());
        break;
    }
    }
}

void write_section(std::FILE* f, const fem2d_PortList* ports, const Section& section)
{
    std::fprintf(f, "%s\n", section.header);
    int k = 0;
    // k runs on across the ports and is not reset per port. A null list still yields the header
    // and an empty line.
    for (const fem_Circuit_Port* p = ports ? ports->head : nullptr; p; p = p->next)
        for (const fem_PortParam* e = p->param_list; e; e = e->next, ++k) {
            // The break goes before a value, not after one, so the last line never ends in a
            // backslash: 20 values give one break, before number 10.
            if (k != 0 && k % kValuesPerLine == 0)
                std::fputs(" \\\n", f);
            std::fprintf(f, " %d ", k);
            // The cast is unchecked: every entry in the chain must have been made as a
            // fem_Circuit_Param, as append_entry does.
            write_value(f, static_cast<const fem_Circuit_Param&>(*e), section.slot);
        }
    std::fputs("\n", f);
}

} // namespace

void fem2d_CircuitExtraction::lumped_solution_map(int formulation, int sensitivity, int index,
                                                  int step)
{
    const std::string name = lumped_name(*fem2d_sys, formulation, sensitivity, index, step);
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (f == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Circuit extraction: cannot create the lumped solution file %s",
                           name.c_str());
    const bool first = formulation == 0 || formulation == 2;
    const bool second = formulation == 1 || formulation == 2;
    const fem2d_PortList* list = ports();
    const int type = fem2d_sys->problem_type;
    // A problem type outside 0 to 3 writes no section and leaves an empty file.
    if (type >= 0 && type <= 2) {
        if (first)
            write_section(f, list, {"LumpedSolution(0)", Slot::kFirst});
        if (second)
            write_section(f, list, {"LumpedSolution(1)", Slot::kSecond});
        if (formulation == 2)
            write_section(f, list, {"LumpedSolution(2)", Slot::kMean});
    } else if (type == 3) {
        if (first)
            write_section(f, list, {"LumpedComplexSolution(0)", Slot::kComplexFirst});
        if (second)
            write_section(f, list, {"LumpedComplexSolution(1)", Slot::kComplexSecond});
    }
    // The error mark must be read before fclose ends the stream. fclose flushes the remaining
    // output, so its own failure counts as a write error too.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Circuit extraction: cannot write the lumped solution file %s",
                           name.c_str());
}
