// The port lists the extractions build: one port per conductor domain, one
// per terminal current source (with its signed reference faces), and the
// replacement of an existing list.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_PortList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Fixture for the port extractions: a system, a rectangle mesh with one named domain per given id,
// and an extraction wired to both. The extraction holds raw pointers into this object, so a
// fixture must stay in place while it is used. Tests mark conductors or add sources first, then
// run an extraction and read the result through list().
class Ports {
public:
    explicit Ports(const std::vector<int>& domain_ids) : sys(0, "ports"), mesh(make_rectangle(2, 2))
    {
        std::vector<DomainSpec> specs;
        // Ids may repeat: {1, 1, 3} makes two domains that are both called D1.
        for (int id : domain_ids)
            specs.emplace_back(id, nullptr, "D" + std::to_string(id));
        add_domains(*mesh, specs);
        sys.source_list = new fem_SourceList;
        extraction.fem2d_sys = &sys;
        extraction.fem2d_mesh = mesh.get();
    }
    // A two-sided current-density source: forward in pos, back in neg.
    void terminal_source(const char* name, std::vector<int> pos, std::vector<int> neg)
    {
        auto* s = new fem_Source(2);
        s->set_string_type("CurrentDensity");
        s->parsefromJsonSolver(nlohmann::json{{"name", name},
                                              {"value", 1.0},
                                              {"v_type", "scalar const"},
                                              {"geo_type", "d"},
                                              {"geo_id_pos", pos},
                                              {"geo_id_neg", neg}},
                               1.0);
        s->set_isterminal();
        sys.source_list->sources.push_back(s);
        // The source goes straight into the vector, so the separate count has to be raised by hand
        // to keep the two in step.
        ++sys.source_list->count;
    }
    // Dereferences the system's current list, so call it only once a list exists; a test that
    // expects none compares sys.port_list itself.
    fem2d_PortList& list() { return *static_cast<fem2d_PortList*>(sys.port_list); }

    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem2d_CircuitExtraction extraction;
};

} // namespace

TEST(PortLists, ConductorDomainsBecomePortsWithOneEntryPerConductor)
{
    Ports p({1, 2, 3});
    for (fem2d_Domain* d = p.mesh->domains->head; d; d = d->next)
        d->set_conductor(d->id != 2);
    testing::internal::CaptureStdout();
    p.extraction.ms_circuit_param_initiation();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(p.list().count, 2);
    EXPECT_STREQ(p.list().head->name, "D1");
    EXPECT_STREQ(p.list().tail->name, "D3");
    // Even the last port's entries start at D1: a port lists every conductor, not just its own.
    const fem_PortParam* e = p.list().tail->param_list;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "D1");
    EXPECT_STREQ(e->next->name, "D3");
    EXPECT_EQ(e->next->next, nullptr);
    EXPECT_NE(out.find(" cnt = 1, port = D3, dm = D3\n"), std::string::npos) << out;
}

TEST(PortLists, TerminalSourcesReplaceAnExistingListOnePortEach)
{
    Ports p({1, 2, 3});
    p.terminal_source("coil", {1}, {3});
    // A one-port list to be replaced; appending to it would give a count of 2 below.
    auto* old = new fem2d_PortList;
    old->head = old->tail = new fem_Circuit_Port;
    old->count = 1;
    p.sys.port_list = old;
    testing::internal::CaptureStdout();
    p.extraction.generate_port_from_source_terminals();
    // Compares the whole captured output, so any further print during the extraction fails here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The circuit list has already exist!");
    ASSERT_EQ(p.list().count, 1);
    const fem_Circuit_Port& port = *p.list().head;
    EXPECT_STREQ(port.name, "coil");
    // One forward and one back face: pid_0 holds the ids 1 and 3, pid_1 their signs +1 and -1.
    ASSERT_EQ(port.count_0, 2);
    EXPECT_EQ(port.pid_0[0], 1);
    EXPECT_EQ(port.pid_1[0], 1);
    EXPECT_EQ(port.pid_0[1], 3);
    EXPECT_EQ(port.pid_1[1], -1);
}

TEST(PortLists, MoreMatchingDomainsThanReferenceFacesIsARangeError)
{
    // The source names two faces, ids 1 and 3, but three domains match them.
    Ports p({1, 1, 3}); // two domains answer to id 1
    p.terminal_source("coil", {1}, {3});
    EXPECT_THROW(p.extraction.generate_port_from_source_terminals(), yExceptionLib);
}

TEST(PortLists, WithoutTerminalSourcesNoListIsMade)
{
    Ports p({1});
    p.extraction.generate_port_from_source_terminals();
    EXPECT_EQ(p.sys.port_list, nullptr);
}
