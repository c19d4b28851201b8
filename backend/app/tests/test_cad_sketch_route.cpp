// POST /api/cad-sketch/solve in the server: the solution of a posted
// sketch, 400 for a body of another shape, 422 with the solver's message.
#include "JsonText.h"
#include "Server.h"

#include <gtest/gtest.h>

namespace kor::app {
namespace {

// Calls the server's handler in this process, with no socket: the request's body reader holds its
// own copy of the text and hands it over in one piece, and the response is complete when ServeHTTP
// returns. The test puts a sketch that solves and then a table of refused bodies through one
// Server, so a refusal must not spoil the requests after it.
HttpResponse post(Server& s, const std::string& body)
{
    HttpRequest req;
    req.method = "POST";
    req.path = "/api/cad-sketch/solve";
    req.headers = {{"Content-Type", "application/json"}};
    req.read_body = [body](const ChunkReceiver& take) { return take(body.data(), body.size()); };
    HttpResponse res;
    s.ServeHTTP(req, res);
    return res;
}

TEST(CadSketchRoute, SolvesRefusesAndReportsSolverMessages)
{
    Config cfg;
    cfg.ProjectsRoot = ""; // the in-memory store: nothing on disk
    cfg.DesktopEnv = "dev";
    Server s(cfg);
    // The fixed point takes two of the four coordinates, the horizontal one and the distance the
    // last: point 1 lands on y = 1 and x = 1 + 2 = 3.
    const auto solved = post(s, R"({"points":[[0,0],[3,0.5]],"constraints":[
        {"kind":"fixed","points":[0],"position":[1,1]},{"kind":"horizontal","points":[0,1]},
        {"kind":"distance","points":[0,1],"value":2}]} trailing text is not read)");
    ASSERT_EQ(solved.status, 200) << solved.body;
    const auto v = json::parse(solved.body).value;
    EXPECT_EQ(json::to_string(*v.find("degrees_of_freedom")), "0");
    const auto& p1 = v.find("points")->items().at(1).items();
    EXPECT_NEAR(*p1[0].as_double(), 3, 1e-9);
    EXPECT_NEAR(*p1[1].as_double(), 1, 1e-9);

    struct Case {
        const char* body;
        int status;
        const char* answer;
    } cases[] = {
        {R"({"points":"none"})", 400, R"({"error":"invalid sketch"})"},
        {R"([1,2])", 400, R"({"error":"invalid sketch"})"},
        {R"({"points":[[0,0],[1,0]],"constraints":[{"kind":"fixed","points":["0"]}]})", 400,
         R"({"error":"invalid sketch"})"},
        {"", 400, R"({"error":"invalid sketch"})"},
        {R"({"points":[[0,0]]})", 422, R"({"error":"草图至少需要两个顶点"})"},
        {R"({"points":[[0,0],[1e999,0]]})", 400, R"({"error":"invalid sketch"})"},
        {R"({"points":[[0,0],[1,0]],"constraints":[{"kind":"angle","points":[0,1]}]})", 422,
         R"({"error":"不支持的草图约束 angle"})"},
    };
    // A body that does not decode, such as 1e999 overflowing a double, expects 400; one that
    // decodes but cannot be solved expects 422.
    for (const Case& c : cases) {
        const auto r = post(s, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, std::string(c.answer) + "\n") << c.body;
    }
}

} // namespace
} // namespace kor::app
