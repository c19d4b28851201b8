// Sketches as JSON, and the sketch resolution of operation lists: every
// profile with constraints is solved before formwright sees it.
#include "SketchSolver.h"

#include "JsonText.h"

#include <cmath>

namespace kor::cadedit {

namespace {

Error shapeError(const std::string& path, const char* want)
{
    return Error::make("invalid sketch: " + path + ": expected " + want);
}

Error readPoint(const json::Value& v, const std::string& path, Point& out)
{
    // Null leaves out at the value the caller gave it, and a null coordinate counts as 0, so
    // [null, 4] reads as (0, 4). Any length other than 2 is refused.
    if (v.is_null())
        return Error();
    if (!v.is_array() || v.items().size() != 2)
        return shapeError(path, "[x, y]");
    double xy[2] = {0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
        const json::Value& c = v.items()[i];
        if (c.is_null())
            continue;
        if (!c.is_number())
            return shapeError(path, "[x, y]");
        // A literal beyond the double range reads as an infinity, which the
        // solver refuses as a coordinate that is not finite.
        const auto x = c.as_double();
        xy[i] = x ? *x : (c.text().front() == '-' ? -HUGE_VAL : HUGE_VAL);
    }
    // Written only once both coordinates are read, so a failed read never leaves a half-changed
    // point.
    out = {xy[0], xy[1]};
    return Error();
}

// A null result has two meanings: the list is absent, or it has the wrong type. Only err tells
// them apart, so callers must test it after the branch that uses the list.
const json::Value* listMember(const json::Value& obj, const char* key, const std::string& path,
                              Error& err)
{
    const json::Value* v = obj.find(key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_array()) {
        err = shapeError(path + key, "array");
        return nullptr;
    }
    return v;
}

Error readText(const json::Value& obj, const char* key, const std::string& path, std::string& out)
{
    const json::Value* v = obj.find(key);
    if (!v || v->is_null())
        return Error();
    if (!v->is_string())
        return shapeError(path + key, "string");
    out = v->text();
    return Error();
}

// A missing number keeps the caller's value. Unlike a coordinate in readPoint, a number that
// cannot be read as a double is an error here, not an infinity.
Error readNumber(const json::Value& obj, const char* key, const std::string& path, double& out)
{
    const json::Value* v = obj.find(key);
    if (!v || v->is_null())
        return Error();
    const auto x = v->as_double();
    if (!v->is_number() || !x)
        return shapeError(path + key, "number");
    out = *x;
    return Error();
}

// Takes the value itself instead of an object and a key, so it can read both the "arc" member and
// the items of an index list.
Error readInteger(const json::Value& v, const std::string& path, std::int64_t& out)
{
    if (v.is_null())
        return Error();
    const auto n = v.as_int64();
    if (!v.is_number() || !n)
        return shapeError(path, "integer");
    out = *n;
    return Error();
}

} // namespace

// Writes the same [x, y] form that readPoint accepts, so solved points can be read back as sketch
// points.
json::Value pointToJSON(const Point& p)
{
    json::Value v = json::Value::array();
    v.push_back(p.X);
    v.push_back(p.Y);
    return v;
}

json::Value SketchSolution::toJSON() const
{
    json::Value v = json::Value::record();
    json::Value list = json::Value::array();
    for (const Point& p : Points)
        list.push_back(pointToJSON(p));
    v.set("points", std::move(list));
    v.set("degrees_of_freedom", static_cast<long long>(DegreesOfFreedom));
    return v;
}

// Checks only the shape of the JSON. Whether kinds exist, indexes are in range and arcs are usable
// is left to SolveSketch, so a sketch that reads without error may still be refused there.
Result<Sketch> Sketch::fromJSON(const json::Value& v)
{
    Sketch sk;
    if (v.is_null())
        return {};
    if (!v.is_object())
        return {{}, shapeError("sketch", "object")};
    Error err;
    if (const json::Value* segs = listMember(v, "segments", "", err)) {
        for (std::size_t i = 0; i < segs->items().size(); ++i) {
            const json::Value& item = segs->items()[i];
            const std::string at = "segments[" + std::to_string(i) + "].";
            SketchSegment seg;
            if (item.is_null()) {
                // A null segment keeps its slot with default values. Skipping it would shift the
                // later segments, and constraints refer to arcs by position.
                sk.Segments.push_back(seg);
                continue;
            }
            if (!item.is_object())
                return {{}, shapeError(at, "object")};
            if (Error e = readText(item, "kind", at, seg.Kind))
                return {{}, e};
            // Both ends are optional at this point. ResolveSketches writes new ones from the
            // solved vertices anyway.
            for (auto [key, out] : {std::pair{"start", &seg.Start}, std::pair{"end", &seg.End}})
                if (const json::Value* p = item.find(key))
                    if (Error e = readPoint(*p, at + key, *out))
                        return {{}, e};
            if (const json::Value* t = item.find("through"); t && !t->is_null()) {
                // Read into a local first, so Through stays unset unless the segment has one.
                // SolveSketch relies on that to tell a usable arc from an incomplete one.
                Point through;
                if (Error e = readPoint(*t, at + "through", through))
                    return {{}, e};
                seg.Through = through;
            }
            sk.Segments.push_back(std::move(seg));
        }
    }
    // Catches the case where "segments" was present but not a list, which skipped the branch
    // above.
    if (err)
        return {{}, err};
    if (const json::Value* pts = listMember(v, "points", "", err)) {
        for (std::size_t i = 0; i < pts->items().size(); ++i) {
            Point p;
            if (Error e = readPoint(pts->items()[i], "points[" + std::to_string(i) + "]", p))
                return {{}, e};
            sk.Points.push_back(p);
        }
    }
    if (err)
        return {{}, err};
    if (const json::Value* cons = listMember(v, "constraints", "", err)) {
        for (std::size_t i = 0; i < cons->items().size(); ++i) {
            const json::Value& item = cons->items()[i];
            const std::string at = "constraints[" + std::to_string(i) + "].";
            Constraint c;
            if (item.is_null()) {
                sk.Constraints.push_back(c);
                continue;
            }
            if (!item.is_object())
                return {{}, shapeError(at, "object")};
            if (const json::Value* arc = item.find("arc"))
                if (Error e = readInteger(*arc, at + "arc", c.Arc))
                    return {{}, e};
            if (Error e = readText(item, "kind", at, c.Kind))
                return {{}, e};
            if (const json::Value* idx = listMember(item, "points", at, err)) {
                for (const json::Value& n : idx->items()) {
                    // A fresh 0 for each item, so a null index refers to the first vertex and does
                    // not repeat the index before it.
                    std::int64_t index = 0;
                    if (Error e = readInteger(n, at + "points", index))
                        return {{}, e};
                    c.Points.push_back(index);
                }
            }
            // Tested inside the loop, because the list in question belongs to this one constraint
            // and the path in the error names it.
            if (err)
                return {{}, err};
            if (Error e = readNumber(item, "value", at, c.Value))
                return {{}, e};
            if (const json::Value* p = item.find("position"))
                if (Error e = readPoint(*p, at + "position", c.Position))
                    return {{}, e};
            sk.Constraints.push_back(std::move(c));
        }
    }
    if (err)
        return {{}, err};
    return {std::move(sk), Error()};
}

// Gives back one text per operation in the same order, and leaves the input as it is. The first
// operation that cannot be read, solved or written fails the whole list.
Result<Draft> ResolveSketches(const Draft& operations)
{
    Draft out;
    out.reserve(operations.size());
    for (const std::string& text : operations) {
        auto parsed = json::parse(text);
        if (parsed.err)
            return {{}, parsed.err};
        json::Value op = std::move(parsed.value);
        if (!op.is_object())
            return {{}, Error::make("sketch resolution: operation: expected object")};
        // The pointer leads into op, so the changes made through it below are part of what is
        // written at the end.
        if (json::Value* profile = op.find("profile")) {
            if (!profile->is_object())
                return {{}, Error::make("sketch resolution: profile: expected object")};
            // Only the presence of the member counts. An empty constraint list still goes through
            // SolveSketch, which then checks the number and range of the points and returns them
            // without a solving step.
            if (profile->find("constraints")) {
                // The sketch is read into its own copy, so replacing "points" and "segments" in
                // the profile below does not disturb the data still in use.
                auto sketch = Sketch::fromJSON(*profile);
                if (sketch.err)
                    return {{}, sketch.err};
                const Sketch& sk = sketch.value;
                auto solved = SolveSketch(sk.Segments, sk.Points, sk.Constraints);
                if (solved.err) {
                    const json::Value* id = op.find("id");
                    // The id is added as JSON, so a text id appears in the message with its
                    // quotes.
                    return {{},
                            Error::make("草图 " + (id ? json::to_string(*id) : std::string()) +
                                        ": " + solved.err.text())};
                }
                const std::vector<Point>& pts = solved.value.Points;
                json::Value points = json::Value::array();
                for (const Point& p : pts)
                    points.push_back(pointToJSON(p));
                // Solved points replace the given ones, but the constraints stay in the profile.
                // Resolving the result again would therefore solve it again, starting from the
                // solved points.
                profile->set("points", std::move(points));
                if (!sk.Segments.empty()) {
                    json::Value segments = json::Value::array();
                    for (std::size_t k = 0; k < sk.Segments.size(); ++k) {
                        // Segment k starts at vertex k, so more segments than vertices cannot be
                        // mapped, and pts[k] would run past the end.
                        if (k >= pts.size())
                            return {{}, Error::make("圆弧轮廓与顶点数量不匹配")};
                        const SketchSegment& seg = sk.Segments[k];
                        json::Value sv = json::Value::record();
                        sv.set("kind", seg.Kind);
                        sv.set("start", pointToJSON(pts[k]));
                        // The last segment closes the outline: with four vertices, segment 3 runs
                        // from vertex 3 to vertex 0. Start and end of the input segments are
                        // ignored, so neighbours share exactly the same solved vertex.
                        sv.set("end", pointToJSON(pts[(k + 1) % pts.size()]));
                        // The solver treats this point as fixed and never moves it, so it is
                        // copied unchanged.
                        if (seg.Through)
                            sv.set("through", pointToJSON(*seg.Through));
                        segments.push_back(std::move(sv));
                    }
                    // Segments are built anew from kind, start, end and through; other members of
                    // an input segment do not survive.
                    profile->set("segments", std::move(segments));
                }
            }
        }
        std::string written;
        if (Error e = json::write(op, written))
            return {{}, e};
        out.push_back(std::move(written));
    }
    return {std::move(out), Error()};
}

} // namespace kor::cadedit
