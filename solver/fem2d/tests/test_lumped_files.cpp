// The lumped-solution files of the extractions: names composed from the
// case, the problem type and the flags; sections per slot; ten values to a
// line; "%g" values that read back to 6 significant digits. The ports are
// made by hand, their entries by the external-port initiation.
#include "Fem2d_Sys.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_PortList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a system with hand-made ports in a temporary folder, lets the extraction create the port
// entries, and checks the lumped-solution files it writes against exact text or parsed numbers. A
// test constructs the fixture, fills the slots of the entries with known values, calls
// lumped_solution_map and reads the result from the same folder. The extraction works on the
// fixture's own system through a pointer, so changes to that system after construction affect the
// next file written.
class Lumped {
public:
    Lumped(int problem_type, int n_ports) : sys(0, "lumped")
    {
        sys.problem_type = problem_type;
        // The case name is a full path prefix, so the files land in the folder as "c" plus a
        // suffix, where text() looks for them.
        const std::string base = (folder.path() / "c").string();
        std::snprintf(sys.case_name_text, sizeof sys.case_name_text, "%s", base.c_str());
        auto* list = new fem2d_PortList;
        sys.port_list = list;
        for (int i = 0; i < n_ports; ++i) {
            auto* port = new fem_Circuit_Port;
            port->set_name(("P" + std::to_string(i + 1)).c_str());
            port->count_0 = port->count_1 = 1;
            port->init_pid();
            // The id differs per port (10, 11, ...), so a copied entry shows which port it came
            // from; the -1 is read back as that domain's sign.
            port->set_pid_0(0, 10 + i);
            port->set_pid_1(0, -1);
            (list->tail ? list->tail->next : list->head) = port;
            list->tail = port;
            ++list->count;
        }
        // The initiation comes last because it works from the finished port list: n ports give n
        // lists of n entries.
        extraction.fem2d_sys = &sys;
        extraction.circuit_param_initiation_with_external_port();
    }
    // Entries in file order.
    std::vector<fem_Circuit_Param*> entries()
    {
        // The result is row by row: entry n * i + j is the j-th in port i's list. Fetch the
        // pointers again after another initiation, which replaces the entries.
        std::vector<fem_Circuit_Param*> out;
        for (fem_Circuit_Port* p = static_cast<fem2d_PortList*>(sys.port_list)->head; p;
             p = p->next)
            for (fem_PortParam* e = p->param_list; e; e = e->next)
                out.push_back(static_cast<fem_Circuit_Param*>(e));
        return out;
    }
    std::string text(const std::string& name) const
    {
        std::ifstream in(folder.path() / name);
        // A missing file records a failure but does not stop the test; the text returned is then
        // empty.
        EXPECT_TRUE(in.good()) << name;
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Members are destroyed in reverse order: the extraction goes before the system it points to,
    // and the folder goes last.
    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys;
    fem2d_CircuitExtraction extraction;
};

// Section header -> values (index, value) read back from a file's text.
std::map<std::string, std::vector<double>> read_sections(const std::string& text)
{
    std::map<std::string, std::vector<double>> sections;
    std::istringstream in(text);
    std::string line;
    // Null until the first header, so the text must not start with a value line. Map elements stay
    // in place when later sections are added, so the pointer remains valid.
    std::vector<double>* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            current = &sections[line];
            continue;
        }
        std::istringstream values(line);
        std::string token;
        int k = 0;
        while (values >> token) {
            if (token == "\\")
                break;
            // Tokens alternate index and value, counted afresh on each line: " 0 5.5 1 11" gives
            // 5.5 and 11. This fits real sections only; the complex line " 0 0.25 -4" would lose
            // its -4.
            if (k++ % 2 == 1)
                current->push_back(std::stod(token));
        }
    }
    return sections;
}

} // namespace

TEST(LumpedFiles, ExternalPortEntriesCopyEveryPortsIdsAndName)
{
    Lumped l(0, 3);
    const std::vector<fem_Circuit_Param*> e = l.entries();
    ASSERT_EQ(e.size(), 9u);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Entry 3 * i + j lies in port i's list but describes port j: e[5] (i = 1, j = 2) is
            // P3 with domain id 12.
            const fem_Circuit_Param& entry = *e[3 * i + j];
            EXPECT_EQ(std::string(entry.name), "P" + std::to_string(j + 1));
            EXPECT_EQ(entry.count_0, 1);
            EXPECT_EQ(entry.port_domain_ids()[0], 10 + j);
            EXPECT_EQ(entry.port_domain_signs()[0], -1);
        }
    // A second initiation (the next sample of a sweep) replaces the rows.
    l.extraction.circuit_param_initiation_with_external_port();
    EXPECT_EQ(l.entries().size(), 9u);
}

TEST(LumpedFiles, TwoPortsWithBothFormulationsGiveThreeSectionsOfFour)
{
    Lumped l(0, 2);
    const std::vector<fem_Circuit_Param*> e = l.entries();
    for (int k = 0; k < 4; ++k) {
        e[k]->set_port_value(0, k + 1.0);
        e[k]->set_port_value(1, 10.0 * (k + 1));
    }
    // Formulation 2 writes slot 0, slot 1 and then their mean, such as (1 + 10) / 2 = 5.5 for
    // entry 0.
    l.extraction.lumped_solution_map(2, 0, -1, -1);
    EXPECT_EQ(l.text("c_lumped_capacitance"), "LumpedSolution(0)\n 0 1 1 2 2 3 3 4\n"
                                              "LumpedSolution(1)\n 0 10 1 20 2 30 3 40\n"
                                              "LumpedSolution(2)\n 0 5.5 1 11 2 16.5 3 22\n");
}

TEST(LumpedFiles, TenValuesToALineAndValuesReadBackToSixDigits)
{
    Lumped l(2, 4); // 16 entries: one full line and a second of six
    const std::vector<fem_Circuit_Param*> e = l.entries();
    for (std::size_t k = 0; k < e.size(); ++k)
        e[k]->set_port_value(0, 1.0e-7 * (k + 1) / 3.0);
    l.extraction.lumped_solution_map(0, 0, -2, 7);
    const std::string text = l.text("c_primal_solution_lumped_inductance7");
    const std::size_t first_break = text.find(" \\\n");
    ASSERT_NE(first_break, std::string::npos);
    EXPECT_NE(text.find(" 9 ", 0), std::string::npos);
    EXPECT_LT(text.find(" 9 "), first_break);
    // The break falls between the tenth value (index 9) and index 10; the last line carries no
    // break mark.
    EXPECT_EQ(text.find(" \\\n 10 "), first_break);
    EXPECT_EQ(text.find(" \\\n", first_break + 1), std::string::npos);
    const auto sections = read_sections(text);
    ASSERT_EQ(sections.size(), 1u);
    const std::vector<double>& values = sections.at("LumpedSolution(0)");
    ASSERT_EQ(values.size(), e.size());
    // Half a unit in the sixth digit is at most 5e-6 of the value, reached when the leading digits
    // are near 1.00000.
    for (std::size_t k = 0; k < e.size(); ++k)
        EXPECT_NEAR(values[k], e[k]->port_value(0), 5e-6 * e[k]->port_value(0))
            << k; // %g keeps 6 digits
}

TEST(LumpedFiles, ComplexSectionsCarryRealAndImaginaryParts)
{
    Lumped l(3, 1);
    l.entries()[0]->set_complex_port_value(0, {0.25, -4.0});
    l.entries()[0]->set_complex_port_value(1, {1.5, 2.0});
    // Formulation 2 gives just the two slots here, with no mean section as in the real case.
    l.extraction.lumped_solution_map(2, 0, -2, -2);
    EXPECT_EQ(l.text("c_lumped_resistance_inductance"),
              "LumpedComplexSolution(0)\n 0 0.25 -4\nLumpedComplexSolution(1)\n 0 1.5 2\n");
}

TEST(LumpedFiles, NamesFollowProblemTypeFormulationAndFlags)
{
    struct Case {
        int type, formulation, sensitivity, index, step;
        const char* name;
    };
    // A negative index or step adds nothing to the name, whereas index 0 with the sensitivity flag
    // does add "_0".
    const Case cases[] = {
        {0, 0, 0, -1, -1, "c_primal_solution_lumped_capacitance"},
        {0, 2, 0, -1, -1, "c_lumped_capacitance"},
        {0, 0, 1, 3, -1, "c_primal_solution_lumped_capacitance_sensitivity_1st_3"},
        {0, 0, 1, 0, -1, "c_primal_solution_lumped_capacitance_sensitivity_1st_0"},
        {1, 0, 0, -1, -1, "c_primal_solution_lumped_resistance"},
        {2, 0, 0, -2, 12, "c_primal_solution_lumped_inductance12"},
        {3, 0, 0, -2, -2, "c_primal_solution_lumped_resistance_inductance"},
        {7, 1, 0, -1, -1, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lumped l(c.type, 1);
        l.extraction.lumped_solution_map(c.formulation, c.sensitivity, c.index, c.step);
        EXPECT_TRUE(std::filesystem::exists(l.folder.path() / c.name));
    }
    Lumped empty(7, 1); // any other problem type: an empty file
    empty.extraction.lumped_solution_map(0, 0, -1, -1);
    // An absent file would also read as "", but text() would then record a failure, so this does
    // prove that the file exists.
    EXPECT_EQ(empty.text("c_primal_solution"), "");
    Lumped none(0, 0); // no port: the header and an empty value line
    none.extraction.lumped_solution_map(0, 0, -1, -1);
    EXPECT_EQ(none.text("c_primal_solution_lumped_capacitance"), "LumpedSolution(0)\n\n");
}

TEST(LumpedFiles, UncreatableFileIsReportedNotSkipped)
{
    Lumped l(0, 1);
    // The parent folder is never created, so opening the file must fail.
    const std::string missing = (l.folder.path() / "no_such_folder" / "c").string();
    std::snprintf(l.sys.case_name_text, sizeof l.sys.case_name_text, "%s", missing.c_str());
    try {
        l.extraction.lumped_solution_map(0, 0, -1, -1);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 5);
        EXPECT_NE(e.message.find("no_such_folder"), std::string::npos);
    }
}
