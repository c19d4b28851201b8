// A registry test whose models import OpenCASCADE shapes kept by the
// fixture, and whose meshes (which no model owns) are freed at the end.
#pragma once

#include "GModel.h"
#include "mesh_config_fixtures.h"
#include "occ_fixtures.h"
#include "registry_test.h"
#include "yExceptionBase.h"

#include "UniMesh.h"

#include <TopoDS_Shape.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>

namespace shapel_test {

class MeshingTest : public RegistryTest {
protected:
    void TearDown() override
    {
        for (GModel* m : GModel::list) {
            for (UniMesh* mesh : m->meshes)
                if (mesh != m->currentMesh)
                    delete mesh;
            delete m->currentMesh;
            m->currentMesh = nullptr;
            m->meshes.clear();
        }
        RegistryTest::TearDown();
    }
    GModel* import(const TopoDS_Shape& shape, const std::string& name = "model")
    {
        shapes_.push_back(shape);
        GModel* m = new GModel(name);
        quiet([&] { m->importOCCShape(&shapes_.back()); });
        return m;
    }
    // buildMesh with its standard output swallowed; a failure fails the test.
    static void build(GModel* m, KOR::yMeshConfiguration c)
    {
        std::string failure;
        const std::string printed = quiet([&] {
            try {
                m->buildMesh(&c);
            } catch (const yExceptionBase& e) {
                failure = "code " + std::to_string(e.code) + ": " + e.message;
            }
        });
        if (!failure.empty())
            ADD_FAILURE() << "buildMesh: " << failure << "\n" << printed;
    }

private:
    std::list<TopoDS_Shape> shapes_;
};

} // namespace shapel_test
