// Helpers of the route tests that drive the real program: a member of a
// JSON answer by path, a wait for an event with a deadline, a STEP file of
// OpenCASCADE bodies written by gmsh itself, and whether a process lives.
#pragma once

#include "Eventually.h"
#include "JsonText.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace kor::app::program_test {

inline constexpr const char* kGmsh = "/usr/bin/gmsh";
inline constexpr const char* kTwoBoxes = "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};\n";

// The member at a path of keys, text as it is and other values as JSON;
// "<absent>" when there is none.
inline std::string member(const std::string& body, std::initializer_list<const char*> path)
{
    const auto doc = kor::json::parse(body);
    const kor::json::Value* v = doc.err ? nullptr : &doc.value;
    for (const char* key : path)
        v = v && v->is_object() ? v->find(key) : nullptr;
    if (v == nullptr)
        return "<absent>";
    return v->is_string() ? v->text() : kor::json::to_string(*v);
}

// Waits until done() holds; false when the limit passed first.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(180))
{
    return kor::testing::eventually(done, limit);
}

// A STEP file of the OpenCASCADE bodies in geo, written by gmsh itself.
inline std::string stepOf(const std::string& dir, const std::string& geo)
{
    const std::string geoPath = dir + "/model.geo", stepPath = dir + "/model.step";
    std::ofstream(geoPath) << "SetFactory(\"OpenCASCADE\");\n" << geo;
    const std::string cmd =
        std::string(kGmsh) + " " + geoPath + " -0 -o " + stepPath + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_all(stepPath);
}

inline bool processAlive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0 &&
           !read_all("/proc/" + std::to_string(pid) + "/stat").empty() &&
           read_all("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
}

} // namespace kor::app::program_test
