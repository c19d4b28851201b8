// Reading gmsh's entity report and giving its tags to the fresh shapes.
#include "GmshTags.h"

#include "JsonFields.h"
#include "JsonText.h"
#include "Reader.h"

#include <cmath>
#include <cstdlib>

namespace ombrelix::inspector {

namespace {

using kor::Error;
using kor::json::Value;

// The position in the list is the dimension, which also indexes the report's boxes.
constexpr const char* kBoundsKeys[4] = {"points", "curves", "faces", "volumes"};

// JSON object keys are text, so the whole key must parse as a number: "12" gives 12, while "12a",
// "0" and "-3" are refused. Keeping tags at 1 or more leaves 0 free to mean "no tag" in
// assignGmshTags.
kor::Result<std::int64_t> tagOf(const std::string& key, const std::string& at)
{
    char* end = nullptr;
    const long long tag = std::strtoll(key.c_str(), &end, 10);
    if (key.empty() || *end != '\0' || tag < 1)
        return {0, Error::make(at + ": \"" + key + "\" is not a tag")};
    return {tag, Error()};
}

// Reads a relation "child -> parents" or "parent -> children" into parents of children.
Error readRelation(kor::json::Fields& topology, const char* key, bool childFirst,
                   std::map<std::int64_t, std::set<std::int64_t>>& parents)
{
    topology.members(
        key, [&](const std::string& name, const Value& list, const std::string& at) -> Error {
            const auto from = tagOf(name, at);
            if (from.err)
                return from.err;
            if (!list.is_array())
                return Error::make(at + ": expected a list of tags");
            for (const Value& item : list.items()) {
                const auto to = item.as_int64();
                if (!item.is_number() || !to)
                    return Error::make(at + ": expected a list of tags");
                // The sign of a listed tag is dropped, so 5 and -5 are the same entity. With the
                // parent first, "3": [5, -7] adds 3 to the parents of 5 and of 7; with the child
                // first, "3": [1, 2] adds 1 and 2 to the parents of 3.
                const std::int64_t child = childFirst ? from.value : std::abs(*to);
                const std::int64_t parent = childFirst ? std::abs(*to) : from.value;
                parents[child].insert(parent);
            }
            return Error();
        });
    return topology.error();
}

// The test is a negated <= so that a NaN coordinate counts as a difference; a plain > would let it
// pass. A difference of exactly tol still agrees.
bool sameBox(const Box& a, const Box& b, double tol)
{
    for (int k = 0; k < 6; ++k)
        if (!(std::abs(a[k] - b[k]) <= tol))
            return false;
    return true;
}

} // namespace

kor::Result<GmshEntityReport> readGmshEntityReport(const std::string& path)
{
    auto file = kor::FdReader::open(path);
    if (file.err)
        return {{}, file.err};
    const auto text = kor::readAll(*file.value);
    if (text.err)
        return {{}, text.err};
    const auto parsed = kor::json::parse(text.value);
    if (parsed.err)
        return {{}, Error::wrap(path, parsed.err)};
    GmshEntityReport r;
    kor::json::Fields doc(parsed.value, path);
    const Value* bounds = doc.object("bounds");
    const Value* topology = doc.object("topology");
    if (doc.error())
        return {{}, doc.error()};
    if (!bounds)
        return {{}, Error::make(path + ": no entity bounds")};
    kor::json::Fields b(*bounds, path + ".bounds");
    for (int dim = 0; dim < 4; ++dim)
        b.members(kBoundsKeys[dim],
                  [&](const std::string& name, const Value& box, const std::string& at) -> Error {
                      const auto tag = tagOf(name, at);
                      if (tag.err)
                          return tag.err;
                      Box x{};
                      if (!box.is_array() || box.items().size() != 6)
                          return Error::make(at + ": expected six numbers");
                      for (int k = 0; k < 6; ++k) {
                          const auto v = box.items()[k].as_double();
                          if (!v)
                              return Error::make(at + ": expected six numbers");
                          x[k] = *v;
                      }
                      r.boxes[dim][tag.value] = x;
                      return Error();
                  });
    if (b.error())
        return {{}, b.error()};
    // Takes the place of a missing "topology", so the three reads below have a value to work on
    // either way.
    const Value none;
    kor::json::Fields t(topology ? *topology : none, path + ".topology");
    // The report lists volumes under each face but curves under faces and points under curves,
    // hence the differing flag. parents[3] stays empty, as volumes have nothing above them.
    if (Error e = readRelation(t, "face_volumes", true, r.parents[2]))
        return {{}, e};
    if (Error e = readRelation(t, "face_curves", false, r.parents[1]))
        return {{}, e};
    if (Error e = readRelation(t, "curve_points", false, r.parents[0]))
        return {{}, e};
    return {std::move(r), Error()};
}

// Works from volumes down because parents are compared by gmsh tag, so tags[dim + 1] must be
// complete before dimension dim starts. The parents separate shapes that a box cannot, such as two
// curves that are the diagonals of one square but bound different faces.
kor::Result<std::array<std::vector<std::int64_t>, 4>>
assignGmshTags(const std::array<FreshShapes, 4>& fresh, const GmshEntityReport& report, double tol)
{
    static const char* const kNames[4] = {"point", "curve", "face", "volume"};
    std::array<std::vector<std::int64_t>, 4> tags;
    for (int dim = 3; dim >= 0; --dim) {
        tags[dim].assign(fresh[dim].boxes.size(), 0);
        // A tag given to one shape is not offered to the next, and the loop after the shapes uses
        // the same set to find reported tags left over.
        std::set<std::int64_t> taken;
        for (std::size_t i = 0; i < fresh[dim].boxes.size(); ++i) {
            std::set<std::int64_t> parents;
            // Parents without a gmsh tag are dropped, as the report cannot name them: fresh
            // parents 1 and 2 with tags 4 and 0 are compared as the set {4}.
            if (dim < 3)
                for (const std::int64_t p : fresh[dim].parents[i])
                    if (const std::int64_t t = tags[dim + 1][static_cast<std::size_t>(p - 1)])
                        parents.insert(t);
            std::int64_t found = 0;
            for (const auto& [tag, box] : report.boxes[dim]) {
                if (taken.count(tag) || !sameBox(fresh[dim].boxes[i], box, tol))
                    continue;
                // A tag absent from the relation counts as having no parents, so it fits only a
                // shape whose own set is empty, such as a face outside any volume.
                const auto it = report.parents[dim].find(tag);
                if (dim < 3 && (it == report.parents[dim].end() ? std::set<std::int64_t>{}
                                                                : it->second) != parents)
                    continue;
                // The search runs on after a match so that a second candidate becomes an error
                // instead of the lowest tag winning silently.
                if (found != 0)
                    return {{},
                            Error::make(std::string("the gmsh entity report names two ") +
                                        kNames[dim] + "s for one shape: " + std::to_string(found) +
                                        " and " + std::to_string(tag))};
                found = tag;
            }
            tags[dim][i] = found;
            if (found)
                taken.insert(found);
        }
        for (const auto& [tag, box] : report.boxes[dim])
            if (!taken.count(tag))
                return {{},
                        Error::make(std::string("gmsh ") + kNames[dim] + " " + std::to_string(tag) +
                                    " has no shape in the prepared geometry")};
    }
    return {std::move(tags), Error()};
}

} // namespace ombrelix::inspector
