// Topology run table and cache. The run itself goes on a thread of its own
// with a scope no caller owns; a cache entry that does not decode counts as
// a miss and is computed and written again.
#include "GeometryPreparation.h"

#include "JsonText.h"
#include "Sha256.h"
#include "Store.h"
#include "detail/record_fields.h"

#include <thread>

namespace kor::app {

namespace {

// Computes the topology of a geometry file once for all callers that ask for it at the same time,
// and keeps the result in the store as a .json and a .brep file. runGmshGeometryTopology builds
// the key, runGeometryFlight joins or starts the run, and computeCached tries the cache on the
// run's thread before computing. The mutex mu_ guards the flight table, the live list, the thread
// count and the outcome of each flight; cv_ wakes both waiting callers and the destructor. The
// JSON writers and readers must agree on member names, or cached entries stop decoding.
constexpr const char* kCacheKind = "geometry-topology-v1";

// Recognised by markers in the error text. release uses this to decide which finished flights stay
// in the table.
bool isOverlapError(const Error& e)
{
    return e && (e.text().find("KOR_OVERLAPPING_VOLUMES") != std::string::npos ||
                 e.text().find("KOR_OVERLAPPING_SURFACES") != std::string::npos);
}

// JSON member names are strings, so tags become decimal text: 12 -> {3, 4} is written as "12": [3,
// 4].
json::Value relationJSON(const gmshRelationMap& m)
{
    json::Value v = json::Value::map();
    for (const auto& [k, ids] : m) {
        json::Value a = json::Value::array();
        for (const std::int64_t id : ids)
            a.push_back(json::Value(static_cast<long long>(id)));
        v.set(std::to_string(k), std::move(a));
    }
    return v;
}

// An absent or null relation reads as empty and succeeds. On false, out may be partly filled and
// must be discarded, as mesherResultFromJSON does.
bool readRelation(const json::Value* v, gmshRelationMap& out)
{
    if (!v || v->is_null())
        return true;
    if (!v->is_object())
        return false;
    for (const auto& [key, ids] : v->members()) {
        std::int64_t k = 0;
        if (std::sscanf(key.c_str(), "%ld", &k) != 1 || !ids.is_array())
            return false;
        for (const json::Value& id : ids.items()) {
            const auto n = id.as_int64();
            if (!n)
                return false;
            // The map entry is made here, so a key with an empty list leaves none behind.
            out[k].push_back(*n);
        }
    }
    return true;
}

json::Value boxJSON(const entityBox& b)
{
    json::Value a = json::Value::array();
    for (const double x : b)
        a.push_back(json::Value(x));
    return a;
}

// Takes exactly six numbers. A failure part way leaves b half written.
bool readBox(const json::Value& v, entityBox& b)
{
    if (!v.is_array() || v.items().size() != 6)
        return false;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto d = v.items()[i].as_double();
        if (!d)
            return false;
        b[i] = *d;
    }
    return true;
}

// The index is the entity dimension, 0 for points up to 3 for volumes. tagList and preparedBoxMap
// use the same order, so the three must change together.
const char* const kDims[4] = {"points", "curves", "faces", "volumes"};

// Precondition: d is 0 to 3. The reference points into e.
std::vector<std::int64_t>& tagList(geometryEntities& e, int d)
{
    std::vector<std::int64_t>* lists[4] = {&e.Points, &e.Curves, &e.Faces, &e.Volumes};
    return *lists[d];
}

std::map<std::int64_t, entityBox>& preparedBoxMap(geometryBounds& b, int d)
{
    std::map<std::int64_t, entityBox>* maps[4] = {&b.Points, &b.Curves, &b.Faces, &b.Volumes};
    return *maps[d];
}

// Takes x by value because tagList and preparedBoxMap need a non-const object.
json::Value entityInfoJSON(geometryEntityExtract x)
{
    json::Value entities = json::Value::record();
    json::Value bounds = json::Value::record();
    bounds.set("global", boxJSON(x.Bounds.Global));
    for (int d = 0; d < 4; ++d) {
        json::Value tags = json::Value::array();
        for (const std::int64_t t : tagList(x.Entities, d))
            tags.push_back(json::Value(static_cast<long long>(t)));
        entities.set(kDims[d], std::move(tags));
        json::Value boxes = json::Value::map();
        for (const auto& [tag, box] : preparedBoxMap(x.Bounds, d))
            boxes.set(std::to_string(tag), boxJSON(box));
        bounds.set(kDims[d], std::move(boxes));
    }
    json::Value v = json::Value::record();
    v.set("entities", std::move(entities));
    v.set("bounds", std::move(bounds));
    return v;
}

// Stricter than readRelation: the global box and the tags and boxes of all four dimensions must be
// present. It appends to x, so x must start out empty.
bool readEntityInfo(const json::Value& v, geometryEntityExtract& x)
{
    const json::Value* entities = v.find("entities");
    const json::Value* bounds = v.find("bounds");
    if (!entities || !bounds || !entities->is_object() || !bounds->is_object())
        return false;
    const json::Value* global = bounds->find("global");
    if (!global || !readBox(*global, x.Bounds.Global))
        return false;
    for (int d = 0; d < 4; ++d) {
        const json::Value* tags = entities->find(kDims[d]);
        const json::Value* boxes = bounds->find(kDims[d]);
        if (!tags || !tags->is_array() || !boxes || !boxes->is_object())
            return false;
        for (const json::Value& t : tags->items()) {
            const auto n = t.as_int64();
            if (!n)
                return false;
            tagList(x.Entities, d).push_back(*n);
        }
        for (const auto& [key, box] : boxes->members()) {
            std::int64_t tag = 0;
            // Indexing creates the box entry before readBox fills it, so a bad box leaves an entry
            // in x; the caller drops x on false.
            if (std::sscanf(key.c_str(), "%ld", &tag) != 1 ||
                !readBox(box, preparedBoxMap(x.Bounds, d)[tag]))
                return false;
        }
    }
    return true;
}

} // namespace

// PreparedGeometry is not part of this document. computeCached stores it as the .brep file and
// puts it back after decoding.
json::Value mesherResultToJSON(const mesherResult& r)
{
    json::Value v = json::Value::record();
    v.set("FileName", r.FileName);
    v.set("Content", r.Content);
    v.set("Driver", r.Driver);
    v.set("ScriptName", r.ScriptName);
    v.set("Script", r.Script);
    v.set("EffectiveSettings", r.EffectiveSettings.toJSON());
    v.set("FaceVolumes", relationJSON(r.FaceVolumes));
    v.set("FaceCurves", relationJSON(r.FaceCurves));
    v.set("CurvePoints", relationJSON(r.CurvePoints));
    v.set("EntityInfo", r.EntityInfo ? entityInfoJSON(*r.EntityInfo) : json::Value());
    return v;
}

// An error from here is not fatal to a run: computeCached takes it as a cache miss and computes
// again.
Result<mesherResult> mesherResultFromJSON(std::string_view text)
{
    const auto parsed = json::parse(text);
    if (parsed.err)
        return {{}, parsed.err};
    const json::Value& v = parsed.value;
    const Error bad = Error::make("decode cached topology: malformed");
    if (!v.is_object())
        return {{}, bad};
    mesherResult r;
    detail::FieldReader fields(v, "cached topology");
    fields.text("FileName", r.FileName);
    fields.text("Content", r.Content);
    fields.text("Driver", r.Driver);
    fields.text("ScriptName", r.ScriptName);
    fields.text("Script", r.Script);
    if (fields.error())
        return {{}, fields.error()};
    if (!readRelation(v.find("FaceVolumes"), r.FaceVolumes) ||
        !readRelation(v.find("FaceCurves"), r.FaceCurves) ||
        !readRelation(v.find("CurvePoints"), r.CurvePoints))
        return {{}, bad};
    if (const json::Value* info = v.find("EntityInfo"); info && !info->is_null()) {
        geometryEntityExtract x;
        if (!readEntityInfo(*info, x))
            return {{}, bad};
        r.EntityInfo = std::move(x);
    }
    // Settings that are missing or not an object leave the defaults in place and do not reject the
    // entry.
    if (const json::Value* eff = v.find("EffectiveSettings"); eff && eff->is_object()) {
        detail::FieldReader e(*eff, "effective settings");
        e.integer("curvature_elements", r.EffectiveSettings.CurvatureElements);
        e.text("mesher_path", r.EffectiveSettings.MesherPath);
        e.text("output_format", r.EffectiveSettings.OutputFormat);
        e.integer("dimension", r.EffectiveSettings.Dimension);
        e.text("script_name", r.EffectiveSettings.ScriptName);
    }
    return {std::move(r), Error()};
}

// The run threads are detached but use this object's members, so it must outlive them. Each live
// run is cancelled, then the wait gives up mu_ so that the threads can take it to sign off.
geometryPreparations::~geometryPreparations()
{
    std::unique_lock lock(mu_);
    for (const auto& f : live_)
        f->cancel();
    cv_.wait(lock, [this] { return threads_ == 0; });
}

Result<mesherResult> geometryPreparations::runGmshGeometryTopology(const Context& ctx,
                                                                   const std::string& gmshPath,
                                                                   const std::string& fileName,
                                                                   std::string_view bytes)
{
    const std::string hash = Sha256::hex_of(bytes);
    // The zero bytes keep the parts apart: "ab" with "c" and "a" with "bc" would otherwise give
    // the same key. They are built with a count because a "\0" literal would append nothing.
    const std::string key =
        gmshPath + std::string(1, '\0') + fileName + std::string(1, '\0') + hash;
    // The run may go on after this caller has left on cancellation, when the view's bytes may be
    // gone, so the run owns a copy.
    std::string copy(bytes);
    return runGeometryFlight(
        ctx, key, [this, gmshPath, fileName, copy = std::move(copy), hash](const Context& run) {
            return computeCached(run, gmshPath, fileName, copy, hash);
        });
}

Result<mesherResult> geometryPreparations::computeCached(const Context& ctx,
                                                         const std::string& gmshPath,
                                                         const std::string& fileName,
                                                         const std::string& bytes,
                                                         const std::string& hash)
{
    if (store_) {
        const auto json = store_->ReadCacheFile(kCacheKind, hash, ".json");
        // A store failure ends the run; only a missing or undecodable entry counts as a miss.
        if (json.err)
            return {{}, json.err};
        if (json.found) {
            auto cached = mesherResultFromJSON(json.value);
            // For a document that did not decode, the empty lookup has neither error nor found
            // set, so control falls through to the computation.
            const auto prepared = cached.err ? Lookup<std::string>{}
                                             : store_->ReadCacheFile(kCacheKind, hash, ".brep");
            if (prepared.err)
                return {{}, prepared.err};
            if (!cached.err && prepared.found) {
                cached.value.PreparedGeometry = prepared.value;
                return cached;
            }
        }
    }
    auto computed = computeGmshTopology(ctx, cfg_, gmshPath, fileName, nullptr, bytes);
    if (computed.err || !store_)
        return computed;
    std::string text;
    // From here on, a failure returns the computed value together with the error.
    if (Error e = json::write(mesherResultToJSON(computed.value), text))
        return {std::move(computed.value), e};
    // The .brep is written before the .json that the lookup reads first. If the second write
    // fails, a new entry has no .json and reads as a miss.
    if (Error e = store_->SaveCacheFile(kCacheKind, hash, ".brep", computed.value.PreparedGeometry))
        return {std::move(computed.value), e};
    if (Error e = store_->SaveCacheFile(kCacheKind, hash, ".json", text))
        return {std::move(computed.value), e};
    return computed;
}

Result<mesherResult> geometryPreparations::runGeometryFlight(const Context& ctx,
                                                             const std::string& key, RunFn run)
{
    // A context that has already ended neither joins nor starts a run.
    if (Error e = ctx.err())
        return {{}, e};
    std::shared_ptr<flight> f;
    {
        std::lock_guard lock(mu_);
        auto& slot = flights_[key];
        if (!slot) {
            slot = std::make_shared<flight>();
            // Derived from the background and not from ctx, so the caller that started the run can
            // leave without stopping it for the others.
            auto [runCtx, cancel] = Context::with_cancel(Context::background());
            slot->cancel = cancel;
            // Counted under mu_ before the thread exists, so the destructor cannot see zero while
            // a run is starting.
            ++threads_;
            live_.push_back(slot);
            // The thread holds its own reference to the flight, which stays valid after release
            // has removed it from the table.
            std::thread([this, f = slot, runCtx = runCtx, run = std::move(run)] {
                auto out = run(runCtx);
                f->cancel();
                {
                    std::lock_guard lock(mu_);
                    f->result = std::move(out.value);
                    f->err = out.err;
                    f->finished = true;
                    f->done = true;
                    std::erase(live_, f);
                    --threads_;
                    // Notified while mu_ is held: the destructor cannot leave its wait and destroy
                    // cv_ before this call returns.
                    cv_.notify_all();
                }
            }).detach();
        }
        f = slot;
        // Starters and joiners alike count as users; the Release guard below gives the count back
        // on every way out.
        ++f->users;
    }
    struct Release {
        geometryPreparations& self;
        const std::string& key;
        const std::shared_ptr<flight>& f;
        ~Release() { self.release(key, f); }
    } release{*this, key, f};
    // Registered before mu_ is taken: an ended context runs it at once.
    const int watch = ctx.on_cancel([this] {
        // Taking mu_ closes the gap between a waiter's test of ctx.err() and its wait. Without it
        // the notification could fall in between and be lost.
        std::lock_guard lock(mu_);
        cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    Error ended;
    // done is tested first, so a result that is ready wins over a context that ended at the same
    // moment.
    while (!f->done && !(ended = ctx.err()))
        ctx.wait_on(lock, cv_);
    Result<mesherResult> out =
        ended ? Result<mesherResult>{{}, ended} : Result<mesherResult>{f->result, f->err};
    // The cancel callback locks mu_ itself, so the lock is dropped before the callback is removed.
    lock.unlock();
    ctx.remove_on_cancel(watch);
    return out;
}

// Only the last user acts: with two callers the first brings the count to 1 and returns, the
// second to 0 and goes on.
void geometryPreparations::release(const std::string& key, const std::shared_ptr<flight>& f)
{
    std::lock_guard lock(mu_);
    if (--f->users > 0)
        return;
    // Nobody waits for the result any more, so the run is stopped. Its thread still signs off
    // through live_ and threads_.
    if (!f->finished)
        f->cancel();
    const auto it = flights_.find(key);
    // An unfinished flight is removed so that a new caller does not join a cancelled run. A
    // finished one is removed too, unless it ended in an overlap error: that flight stays, and
    // later calls with the same key get the error at once without another run.
    if ((!f->finished || !isOverlapError(f->err)) && it != flights_.end() && it->second == f)
        flights_.erase(it);
}

} // namespace kor::app
