// The run's model from a BREP file and its mesh configuration (see
// ModelMesh.h).
#include "ModelMesh.h"

#include "GModel.h"
#include "UniMesh.h"
#include "yMeshConfiguration.h"

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Shape.hxx>
#include <nlohmann/json.hpp>

#include <QChar>
#include <QString>

#include <fstream>
#include <set>

namespace runnex {

namespace {

using nlohmann::json;

// A size or value given as a number or as a text.
QString number_text(const json& value, const char* key)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number())
        return QString::number(value.get<double>(), 'g', 17);
    throw ModelInputError{std::string("\"") + key + "\" must be a number"};
}

QList<int> tags_of(const json& item, const char* key)
{
    QList<int> tags;
    if (!item.contains(key))
        return tags;
    for (const json& t : item.at(key))
        tags.append(t.get<int>());
    return tags;
}

// The configuration text: {"maxSize", "minSize", "items": [{"type",
// "dimension", "firstTags", "secondTags", "value"}], "name", "directory",
// "formats"}; every key may be left out.
KOR::yMeshConfiguration read_configuration(const std::string& path)
{
    KOR::yMeshConfiguration c;
    c.maxSize = "0";
    c.minSize = "0";
    if (path.empty())
        return c;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ModelInputError{"cannot read the mesh configuration " + path};
    try {
        const json doc = json::parse(in);
        if (!doc.is_object())
            throw ModelInputError{"not a JSON object"};
        if (doc.contains("maxSize"))
            c.maxSize = number_text(doc.at("maxSize"), "maxSize");
        if (doc.contains("minSize"))
            c.minSize = number_text(doc.at("minSize"), "minSize");
        for (const json& item : doc.value("items", json::array())) {
            KOR::yMeshConfigurationItem i;
            i.type = QString(QChar(item.at("type").get<int>()));
            i.dimension = item.at("dimension").get<int>();
            i.firstTags = tags_of(item, "firstTags");
            i.secondTags = tags_of(item, "secondTags");
            i.value =
                item.contains("value") ? number_text(item.at("value"), "value") : QString("0");
            c.items.append(i);
        }
        c.name = QString::fromStdString(doc.value("name", std::string()));
        c.directory = QString::fromStdString(doc.value("directory", std::string()));
        for (const json& f : doc.value("formats", json::array()))
            c.formats.append(QString::fromStdString(f.get<std::string>()));
    } catch (const json::exception& e) {
        throw ModelInputError{"mesh configuration " + path + ": " + e.what()};
    } catch (const ModelInputError& e) {
        throw ModelInputError{"mesh configuration " + path + ": " + e.message};
    }
    return c;
}

} // namespace

struct ModelMesh::State {
    TopoDS_Shape shape;
    GModel* model = nullptr;

    ~State()
    {
        GModel::setProgressHandler(nullptr);
        if (!model)
            return;
        // A remeshing step leaves the current mesh's lists holding its part
        // alone: relinked whole from the entities, it is freed whole.
        if (model->currentMesh) {
            model->setSelection(0);
            model->reassembleMesh({0});
        }
        std::set<UniMesh*> meshes(model->meshes.begin(), model->meshes.end());
        meshes.insert(model->currentMesh);
        meshes.erase(nullptr);
        for (UniMesh* m : meshes)
            delete m;
        model->meshes.clear();
        model->currentMesh = nullptr;
        delete model;
        GModel::terminateGmsh();
    }
};

ModelMesh::ModelMesh(const std::string& brep, const std::string& configuration,
                     ISolverProgress* progress)
    : state_(std::make_unique<State>())
{
    KOR::yMeshConfiguration c = read_configuration(configuration);
    BRep_Builder builder;
    if (!BRepTools::Read(state_->shape, brep.c_str(), builder) || state_->shape.IsNull())
        throw ModelInputError{"cannot read the shape " + brep};
    state_->model = new GModel("runnex");
    state_->model->setAsCurrent();
    state_->model->importOCCShape(&state_->shape);
    // gmsh's log goes to the host's progress object while the model is
    // meshed (that object ends with the call), to standard output after.
    struct Handler {
        explicit Handler(ISolverProgress* p) { GModel::setProgressHandler(p); }
        ~Handler() { GModel::setProgressHandler(nullptr); }
    } handler(progress);
    state_->model->buildMesh(&c);
}

ModelMesh::~ModelMesh() = default;

} // namespace runnex
