// Recipe drafts: strict reading, normalisation, the checks against a result
// set manifest (filters first, then evaluations, the first failure wins) and
// the sealed form.
#include "DerivationRecipe.h"

#include "AnalysisCapabilities.h"
#include "Ids.h"
#include "JsonDecode.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "detail/manifest_json.h"
#include "detail/strict_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace kor::derivation {

using namespace detail;

// Holds the one shared error value that refusals from the filter and evaluation checks are chained
// to, so a caller can recognise any of them by this base whatever the message says. The
// function-local static is built on first use, and every call returns a reference to the same
// object.
const Error& errInvalidDerivationRecipe()
{
    static const Error e = Error::make("invalid derivation recipe");
    return e;
}

namespace {

// Strips the six ASCII whitespace characters from both ends and leaves inner ones alone. Other
// Unicode spaces count as text. Both the normaliser and the checks rely on this definition, so a
// change here moves them together.
std::string trimmed(std::string_view s)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t b = s.find_first_not_of(kSpace);
    // Text that is empty or all whitespace ends here, so the search from the end below is sure to
    // find a character.
    if (b == std::string_view::npos)
        return {};
    // For "  ab " the first kept index is 2 and the last is 3, which gives a length of 3 - 2 + 1 =
    // 2.
    return std::string(s.substr(b, s.find_last_not_of(kSpace) - b + 1));
}

void trim(std::string& s)
{
    s = trimmed(s);
}

// ---- strict reading ----

Error read_vector(RecordReader& r, std::string_view key, Vector3& out)
{
    // No check here insists on three numbers; that is left to finite3, so a vector of the wrong
    // length is refused later with a message that names the filter or evaluation.
    return read_numbers(r, key, out);
}

Error read_selection(const json::Value& v, FieldSelection& s)
{
    return read_record(v, "FieldSelection", [&](RecordReader& r) -> Error {
        if (Error e = r.text("name", s.Name))
            return e;
        if (Error e = r.text("association", s.Association))
            return e;
        return r.text("component", s.Component);
    });
}

// Treats a missing key and an explicit null alike: out stays as it was and no error is returned.
// This lets the later checks tell an absent field from one that was given with empty names.
Error read_optional_selection(RecordReader& r, std::string_view key,
                              std::optional<FieldSelection>& out)
{
    const json::Value* v = r.raw(key);
    if (!v || v->is_null())
        return Error();
    // Reads into a local first, so out is set only once the whole selection has been read without
    // error.
    FieldSelection s;
    if (Error e = read_selection(*v, s))
        return e;
    out = std::move(s);
    return Error();
}

// Accepts a binding with a field, a constant, both or neither. The rule that exactly one is
// present is enforced later by fieldOrExpressionsProblem, which can name the symbol in its
// message.
Error read_binding(const json::Value& v, ExpressionBinding& b)
{
    return read_record(v, "ExpressionBinding", [&](RecordReader& r) -> Error {
        if (Error e = r.text("symbol", b.Symbol))
            return e;
        if (Error e = read_optional_selection(r, "field", b.Field))
            return e;
        const json::Value* c = r.raw("constant");
        if (!c || c->is_null())
            return Error();
        // The value stays optional after reading, so a constant that has only a unit gets through
        // here and is refused by the validation instead.
        ExpressionConstant k;
        if (Error e = read_record(*c, "ExpressionConstant", [&](RecordReader& cr) -> Error {
                if (Error e2 = cr.number("value", k.Value))
                    return e2;
                return cr.text("unit", k.Unit);
            }))
            return e;
        b.Constant = std::move(k);
        return Error();
    });
}

Error read_expression(const json::Value& v, Expression& x)
{
    return read_record(v, "Expression", [&](RecordReader& r) -> Error {
        if (Error e = r.text("id", x.ID))
            return e;
        if (Error e = r.text("label", x.Label))
            return e;
        if (Error e = r.text("text", x.Text))
            return e;
        return read_list(r, "bindings", "[]ExpressionBinding", x.Bindings, read_binding);
    });
}

Error read_filter(const json::Value& v, ViewFilter& f)
{
    return read_record(v, "ViewFilter", [&](RecordReader& r) -> Error {
        // Each table pairs a JSON key with the member it fills. The entries run in order and the
        // first failure returns, so the order of the tables decides which error is reported when
        // several keys are bad.
        for (auto [key, out] : {std::pair<const char*, std::string*>{"id", &f.ID},
                                {"type", &f.Type},
                                {"field", &f.Field},
                                {"seed_shape", &f.SeedShape},
                                {"label", &f.Label}})
            if (Error e = r.text(key, *out))
                return e;
        for (auto [key, out] : {std::pair<const char*, Vector3*>{"origin", &f.Origin},
                                {"normal", &f.Normal},
                                {"seed_center", &f.SeedCenter},
                                {"seed_normal", &f.SeedNormal}})
            if (Error e = read_vector(r, key, *out))
                return e;
        // These stay optional so that a radius of 0 that was sent differs from no radius at all:
        // checkFilter refuses the first and, where no shape needs a radius, accepts the second.
        for (auto [key, out] :
             {std::pair<const char*, std::optional<double>*>{"seed_radius", &f.SeedRadius},
              {"seed_width", &f.SeedWidth},
              {"seed_height", &f.SeedHeight}})
            if (Error e = r.number(key, *out))
                return e;
        if (Error e = r.integer("levels", f.Levels))
            return e;
        return r.integer("n_points", f.NPoints);
    });
}

// Reads the shape of an evaluation without judging it. Whether point, points, field or expressions
// suit the kind is decided in checkEvaluation, so all of them are read whatever the kind is.
Error read_evaluation(const json::Value& v, Evaluation& x)
{
    return read_record(v, "Evaluation", [&](RecordReader& r) -> Error {
        for (auto [key, out] : {std::pair<const char*, std::string*>{"id", &x.ID},
                                {"label", &x.Label},
                                {"kind", &x.Kind},
                                {"operator", &x.Operator},
                                {"support", &x.Support}})
            if (Error e = r.text(key, *out))
                return e;
        // A missing or null source leaves x.Source untouched, and the check of source.kind then
        // decides whether that is acceptable. The scope below works the same way.
        if (const json::Value* s = r.raw("source"); s && !s->is_null())
            if (Error e = read_record(*s, "EvaluationSource", [&](RecordReader& sr) -> Error {
                    if (Error e2 = sr.text("kind", x.Source.Kind))
                        return e2;
                    return sr.text("series_id", x.Source.SeriesID);
                }))
                return e;
        if (const json::Value* s = r.raw("scope"); s && !s->is_null())
            if (Error e = read_record(*s, "EvaluationScope", [&](RecordReader& sr) -> Error {
                    if (Error e2 = sr.text("kind", x.Scope.Kind))
                        return e2;
                    if (Error e2 = read_integers(sr, "ids", x.Scope.IDs))
                        return e2;
                    const json::Value* o = sr.raw("origin");
                    if (!o || o->is_null())
                        return Error();
                    // The origin is filled in a local and moved in at the end, so Scope.Origin has
                    // a value only when the whole record was read.
                    ScopeOrigin origin;
                    if (Error e2 = read_record(*o, "ScopeOrigin", [&](RecordReader& orr) -> Error {
                            if (Error e3 = orr.text("kind", origin.Kind))
                                return e3;
                            if (Error e3 = orr.text("selection_id", origin.SelectionID))
                                return e3;
                            return orr.text("label", origin.Label);
                        }))
                        return e2;
                    x.Scope.Origin = std::move(origin);
                    return Error();
                }))
                return e;
        if (Error e = read_optional_selection(r, "field", x.Field))
            return e;
        if (Error e = read_list(r, "expressions", "[]Expression", x.Expressions, read_expression))
            return e;
        if (Error e = read_vector(r, "point", x.Point))
            return e;
        // Points are a list of lists, so each inner list is unpacked by hand. A null or any other
        // non-array item is an error here, unlike the null records above, which are skipped. The
        // number of points and their lengths are left to checkEvaluation.
        return read_list(r, "points", "[][]float64", x.Points,
                         [](const json::Value& item, Vector3& p) -> Error {
                             if (!item.is_array())
                                 return Error::make("json: cannot unmarshal " +
                                                    std::string(json::kind_name(item)) +
                                                    " into field \"points\" of type []float64");
                             for (const json::Value& n : item.items()) {
                                 const auto d = n.as_double();
                                 // Both conditions matter: the item has to be a JSON number, and
                                 // it also has to convert to a double.
                                 if (!n.is_number() || !d)
                                     return Error::make("json: cannot unmarshal " +
                                                        std::string(json::kind_name(n)) +
                                                        " into field \"points\" of type float64");
                                 p.push_back(*d);
                             }
                             return Error();
                         });
    });
}

// A recipe without a view, or with a null one, is read as having no filters to add. The filters
// vector is appended to or filled only when the view record is there.
Error read_view(RecordReader& r, std::vector<ViewFilter>& filters)
{
    const json::Value* view = r.raw("view");
    if (!view || view->is_null())
        return Error();
    return read_record(*view, "RecipeView", [&](RecordReader& vr) {
        return read_list(vr, "filters", "[]ViewFilter", filters, read_filter);
    });
}

// ---- checks ----

bool finite3(const Vector3& v)
{
    // The size test comes first because it guards the three index operations. An empty vector
    // therefore fails, and callers that treat the vector as optional test for empty before
    // calling.
    return v.size() == 3 && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool nonZero3(const Vector3& v)
{
    // Compares the squared length with zero, so one non-zero component is enough: (0, 0, -2) gives
    // 4 and passes. The finite3 call has to stay on the left, as it guards the indexing here too.
    return finite3(v) && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0;
}

// An unset value, NaN, infinity, zero and negative numbers all fail. A caller for which the value
// is optional has to test for its presence first.
bool positive(const std::optional<double>& x)
{
    return x && std::isfinite(*x) && *x > 0;
}

// Accepts 1 to 128 bytes of ASCII letters, digits, underscore and hyphen, with a letter or digit
// in front. So "a-1" passes while "-a", "a/b", "a.b" and the empty string fail. The explicit
// ranges keep the result independent of the locale, which isalnum would not.
bool stableID(const std::string& id)
{
    auto word = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (id.empty() || id.size() > 128 || !word(id[0]))
        return false;
    for (char c : id)
        if (!word(c) && c != '_' && c != '-')
            return false;
    return true;
}

// The text is joined straight to the path and so normally starts with the key at fault: index 2
// with "levels must be positive" becomes "invalid derivation recipe: view.filters[2].levels must
// be positive". Indexes count from zero.
Error filterError(std::size_t i, const std::string& text)
{
    return Error::chain("invalid derivation recipe: view.filters[" + std::to_string(i) + "]." +
                            text,
                        errInvalidDerivationRecipe());
}

// Builds the same kind of path for evaluations. When an inner error is given it becomes the base
// of the chain in place of the shared recipe error, so matching on the shared one then depends on
// what inner wraps.
Error evaluationError(std::size_t i, const std::string& text, const Error& inner = Error())
{
    return Error::chain("invalid derivation recipe: evaluations[" + std::to_string(i) + "]." + text,
                        inner ? inner : errInvalidDerivationRecipe());
}

// One field as the manifest or a frame series announces it. A component count of 0 satisfies none
// of the rules for scalar or vector fields, so a field without a usable count is refused wherever
// one is needed.
struct PublishedField {
    std::string name;
    std::string association;
    std::int64_t components = 0;
};

using FieldTable = std::map<std::pair<std::string, std::string>, PublishedField>;

// Physical fields keyed by name: a later entry of one name wins.
std::map<std::string, PublishedField> physicalByName(const json::Value& manifest)
{
    // Filters give a field name without an association, so this table is keyed by name alone.
    // Evaluations state both, which is why tablesOf builds a second table keyed by the pair.
    std::map<std::string, PublishedField> out;
    for (const json::Value& f : itemsOf(manifest.find("fields")))
        if (textOf(f.find("role")) == "physical") {
            PublishedField p{textOf(f.find("name")), textOf(f.find("association")),
                             intOf(f.find("components"))};
            out[p.name] = p;
        }
    return out;
}

// Checks one filter and returns its first problem. The ids set is shared by all calls of one
// validation and grows with each filter, which is how a repeated id is found at the second filter
// that uses it.
Error checkFilter(std::size_t i, const ViewFilter& f,
                  const std::map<std::string, PublishedField>& fields, std::set<std::string>& ids)
{
    if (f.ID != trimmed(f.ID) || !stableID(f.ID))
        return filterError(i, "id must be a stable path-safe identifier");
    if (!ids.insert(f.ID).second)
        return filterError(i, "duplicate id " + kor::quoted(f.ID));
    // The field name is trimmed for the lookup, so surrounding spaces do not matter here, while
    // the type below is compared exactly and has to be trimmed already.
    const auto field = fields.find(trimmed(f.Field));
    // An unknown field counts as having 0 components. It then fails both the contour test for
    // exactly 1 and the streamline test for at least 2, so no separate check for a missing field
    // is needed. Clips and slices never look at the count.
    const std::int64_t components = field == fields.end() ? 0 : field->second.components;
    if (f.Type == "clip" || f.Type == "slice") {
        // Origin and normal may each be left out, but a given one has to be complete. The normal
        // must also have a direction, so (0, 0, 0) is refused for it and accepted for the origin.
        if (!f.Origin.empty() && !finite3(f.Origin))
            return filterError(i, "origin must contain three finite numbers");
        if (!f.Normal.empty() && !nonZero3(f.Normal))
            return filterError(i, "normal must contain three finite numbers and be non-zero");
        return Error();
    }
    if (f.Type == "contour") {
        if (components != 1)
            return filterError(i, "field is not a published scalar field");
        // Levels may be unset; a given value has to be 1 or more.
        if (f.Levels && *f.Levels < 1)
            return filterError(i, "levels must be positive");
        return Error();
    }
    // Everything after this line applies to streamlines only, since the other supported types have
    // returned by now.
    if (f.Type != "streamline")
        return filterError(i, "type is unsupported");
    if (components < 2)
        return filterError(i, "field is not a published vector field");
    if (!f.SeedCenter.empty() && !finite3(f.SeedCenter))
        return filterError(i, "seed_center must contain three finite numbers");
    // Naming a seed shape turns the optional centre into a required one and adds a normal and a
    // size. The centre is tested again below because the test above lets an empty vector pass and
    // finite3 alone does not.
    if (!f.SeedShape.empty()) {
        if (f.SeedShape != "circle" && f.SeedShape != "rectangle")
            return filterError(i, "seed_shape is unsupported");
        if (!finite3(f.SeedCenter) || !nonZero3(f.SeedNormal))
            return filterError(i, "seed surface requires a center and non-zero normal");
        if (f.SeedShape == "circle" && !positive(f.SeedRadius))
            return filterError(i, "seed_radius must be positive");
        if (f.SeedShape == "rectangle" && (!positive(f.SeedWidth) || !positive(f.SeedHeight)))
            return filterError(i, "seed_width and seed_height must be positive");
    } else if (f.SeedRadius && !positive(f.SeedRadius)) {
        // Without a shape the radius is optional, but one that is given still has to be positive
        // and finite.
        return filterError(i, "seed_radius must be positive");
    }
    // An unset count is allowed and is later counted as kDefaultSeedPoints by streamlineSeeds.
    // This limit is per filter; the total over all filters is checked in ValidateRecipeDraft.
    if (f.NPoints && (*f.NPoints < 1 || *f.NPoints > kMaxSeedPoints))
        return filterError(i, "n_points must be between 1 and " + std::to_string(kMaxSeedPoints));
    return Error();
}

// The text of a refused field selection, or empty when it passes.
std::string selectionProblem(const FieldSelection& s, const FieldTable& table, bool vectorAllowed)
{
    // Untrimmed text is refused, not quietly repaired, so what passes the check is exactly what is
    // looked up and stored.
    if (s.Name != trimmed(s.Name) || s.Association != trimmed(s.Association) ||
        s.Component != trimmed(s.Component))
        return "field selection must be normalized";
    const auto f = table.find({s.Association, s.Name});
    if (f == table.end())
        return "field " + kor::quoted(s.Name) + " (" + s.Association +
               ") is not published by the selected source";
    // The count decides which components may be chosen. With 2 components x, y, magnitude and
    // vector are possible while z and scalar are refused; with 1 only scalar is left; with 3 only
    // scalar is refused.
    const std::int64_t n = f->second.components;
    const std::string& c = s.Component;
    if (c == "x" || c == "y")
        return n > 1 ? "" : "field " + kor::quoted(s.Name) + " has no " + c + " component";
    if (c == "z")
        return n > 2 ? "" : "field " + kor::quoted(s.Name) + " has no z component";
    if (c == "scalar")
        return n == 1 ? "" : "field " + kor::quoted(s.Name) + " is vector-valued";
    if (c == "magnitude")
        return n > 1 ? "" : "field " + kor::quoted(s.Name) + " is not vector-valued";
    if (c == "vector") {
        // A whole vector is accepted only for a field bound inside an expression. A field
        // evaluated directly has to be brought down to one number per location first, by magnitude
        // or by a single component.
        if (!vectorAllowed)
            return "field " + kor::quoted(s.Name) + " must select magnitude or a scalar component";
        return n > 1 ? "" : "field " + kor::quoted(s.Name) + " is not vector-valued";
    }
    return "field component " + kor::quoted(c) + " is unsupported";
}

// Returns the first problem in what an evaluation computes, or an empty string. Expression text is
// only required to be present and trimmed; it is not parsed, and its symbols are not compared with
// the bindings.
std::string fieldOrExpressionsProblem(const Evaluation& x, const FieldTable& table)
{
    // The two sides are equal when both a field and expressions are present (true, true) or when
    // neither is (false, false), and both cases are refused.
    if (x.Field.has_value() == !x.Expressions.empty())
        return "exactly one field or non-empty expressions array is required";
    if (x.Field)
        return selectionProblem(*x.Field, table, false);
    std::set<std::string> ids;
    for (std::size_t e = 0; e < x.Expressions.size(); ++e) {
        const Expression& ex = x.Expressions[e];
        if (ex.ID.empty() || ex.Label.empty() || ex.Text.empty() || ex.ID != trimmed(ex.ID) ||
            ex.Label != trimmed(ex.Label) || ex.Text != trimmed(ex.Text))
            return "expressions[" + std::to_string(e) + "] requires id, label, and text";
        if (!ids.insert(ex.ID).second)
            return "duplicate expression id " + kor::quoted(ex.ID);
        // This set is created anew for every expression, so two expressions may use the same
        // symbol for different things, while expression ids have to be unique across the whole
        // evaluation.
        std::set<std::string> symbols;
        for (std::size_t b = 0; b < ex.Bindings.size(); ++b) {
            const ExpressionBinding& bind = ex.Bindings[b];
            if (bind.Symbol.empty() || bind.Symbol != trimmed(bind.Symbol))
                return "expressions[" + std::to_string(e) + "].bindings[" + std::to_string(b) +
                       "].symbol is required";
            if (!symbols.insert(bind.Symbol).second)
                return "duplicate binding symbol " + kor::quoted(bind.Symbol);
            // Same test as for the evaluation itself: equal means both or neither, and only one of
            // the two may define a symbol.
            if (bind.Field.has_value() == bind.Constant.has_value())
                return "binding " + kor::quoted(bind.Symbol) +
                       " must select exactly one field or constant";
            if (bind.Constant && !(bind.Constant->Value && std::isfinite(*bind.Constant->Value)))
                return "constant binding " + kor::quoted(bind.Symbol) + " requires a finite value";
            if (bind.Field) {
                const std::string p = selectionProblem(*bind.Field, table, true);
                if (!p.empty())
                    return "binding " + kor::quoted(bind.Symbol) + ": " + p;
            }
        }
    }
    return "";
}

// What the evaluation checks need from the manifest, gathered once by tablesOf and then only read,
// so that the manifest is not searched again for each evaluation. The keys of supports are the
// scope kinds of a recipe, "edges" and "boundaries", not the manifest's own words.
struct ManifestTables {
    std::int64_t dimension = 0;
    FieldTable physical;
    std::set<std::int64_t> domainIDs;
    std::map<std::string, json::Value> frameSeries;
    std::map<std::string, std::vector<std::int64_t>> supports; // by scope kind
    json::Value capabilities;
};

ManifestTables tablesOf(const json::Value& manifest)
{
    ManifestTables t;
    t.dimension = intOf(manifest.find("dimension"));
    for (const json::Value& f : itemsOf(manifest.find("fields")))
        if (textOf(f.find("role")) == "physical") {
            PublishedField p{textOf(f.find("name")), textOf(f.find("association")),
                             intOf(f.find("components"))};
            // The key order is association, then name, and selectionProblem has to look fields up
            // in the same order. Two fields of one name can thus coexist when their associations
            // differ.
            t.physical[{p.association, p.name}] = p;
        }
    for (const json::Value& id : itemsOf(manifest.find("domain_ids")))
        t.domainIDs.insert(id.as_int64().value_or(0));
    for (const json::Value& s : itemsOf(manifest.find("series")))
        if (textOf(s.find("kind")) == "field_frames")
            t.frameSeries[textOf(s.find("id"))] = s;
    for (const json::Value& s : itemsOf(manifest.find("supports"))) {
        const std::string kind = textOf(s.find("kind"));
        // Translates the manifest's singular support kind into the plural scope kind used by
        // recipes. Other support kinds are skipped, so they never become valid scopes through this
        // table.
        const char* scope = kind == "edge" ? "edges" : kind == "boundary" ? "boundaries" : nullptr;
        if (!scope)
            continue;
        std::vector<std::int64_t> ids;
        for (const json::Value& id : itemsOf(s.find("ids")))
            ids.push_back(id.as_int64().value_or(0));
        // A later support of the same kind replaces the ids of an earlier one; the lists are not
        // merged.
        t.supports[scope] = std::move(ids);
    }
    t.capabilities = AnalysisCapabilities(manifest);
    return t;
}

bool listed(const json::Value* list, const std::string& item)
{
    for (const json::Value& v : itemsOf(list))
        if (textOf(&v) == item)
            return true;
    return false;
}

// Looks for a single capability that fits the evaluation in kind, support, source kind and
// operator together. Matches spread over several entries do not count.
bool capabilityOffered(const Evaluation& x, const json::Value& capabilities)
{
    for (const json::Value& c : capabilities.items()) {
        if (textOf(c.find("kind")) != x.Kind || !listed(c.find("supports"), x.Support) ||
            !listed(c.find("source_kinds"), x.Source.Kind))
            continue;
        // A point evaluation needs no operator, so for that kind the first three matches are
        // enough.
        if (x.Kind == "point" || textOf(c.find("operator")) == x.Operator)
            return true;
    }
    return false;
}

bool isReductionOperator(const std::string& op)
{
    return op == "average" || op == "rms" || op == "integral" || op == "minimum" || op == "maximum";
}

// The support that the scope gives in this dimension; empty for edges in 2-D.
std::string supportFor(const std::string& scope, std::int64_t dimension)
{
    // The whole model and its domains have the full dimension, and boundaries have one less: "all"
    // gives volume in 3-D and surface in 2-D, "boundaries" gives surface in 3-D and line in 2-D.
    if (scope == "all" || scope == "top_domains")
        return dimension == 3 ? "volume" : "surface";
    if (scope == "boundaries")
        return dimension == 3 ? "surface" : "line";
    // Only "edges" gets this far, because checkEvaluation has already refused unknown scope kinds.
    // It also refuses edges in 2-D before calling, so the empty answer does not reach its message.
    return dimension == 3 ? "line" : "";
}

// Goes from the general to the specific: identity, kind, source, scope, support, capability, then
// fields. Later steps depend on earlier ones, for example on a known scope kind, so moving a step
// can change more than which error comes first.
Error checkEvaluation(std::size_t i, const Evaluation& x, const ManifestTables& t,
                      std::set<std::string>& ids)
{
    if (x.ID.empty() || x.Label.empty() || x.ID != trimmed(x.ID) || x.Label != trimmed(x.Label))
        return evaluationError(i, "id and label are required");
    if (!ids.insert(x.ID).second)
        return evaluationError(i, "id must be unique");
    if (x.Kind != "reduction" && x.Kind != "point" && x.Kind != "measurement")
        return evaluationError(i, "kind is unsupported");
    // Stays null for the canonical result and otherwise points into t.frameSeries. The tables are
    // not changed during the checks, so the pointer remains valid to the end of this function.
    const json::Value* series = nullptr;
    if (x.Source.Kind == "field_series") {
        if (x.Source.SeriesID.empty() || x.Source.SeriesID != trimmed(x.Source.SeriesID))
            return evaluationError(i, "source.series_id must be normalized");
        const auto s = t.frameSeries.find(x.Source.SeriesID);
        if (s == t.frameSeries.end())
            return evaluationError(i, "source series " + kor::quoted(x.Source.SeriesID) +
                                          " is unavailable");
        series = &s->second;
    } else if (x.Source.Kind != "canonical_result") {
        return evaluationError(i, "source.kind is unsupported");
    }
    // The scope "all" needs no ids. For every other kind the permitted ids are collected first,
    // from the domains or from the supports table.
    if (x.Scope.Kind != "all") {
        std::set<std::int64_t> allowed;
        if (x.Scope.Kind == "top_domains") {
            allowed = t.domainIDs;
        } else {
            const auto s = t.supports.find(x.Scope.Kind);
            // Covers two cases with one message: a scope kind that does not exist, and a real one
            // for which this manifest publishes no support.
            if (s == t.supports.end())
                return evaluationError(i, "scope kind " + kor::quoted(x.Scope.Kind) +
                                              " is unavailable for this ResultSet");
            allowed.insert(s->second.begin(), s->second.end());
        }
        if (x.Scope.IDs.empty())
            return evaluationError(i, "scope.ids must be a non-empty array");
        std::set<std::int64_t> seen;
        for (std::int64_t id : x.Scope.IDs) {
            // Repeats are tested before membership, so ids 7, 7 are reported as not unique at the
            // second 7, provided that 7 itself is in the scope.
            if (!seen.insert(id).second)
                return evaluationError(i, "scope.ids must be unique");
            if (!allowed.count(id))
                return evaluationError(i, "region " + std::to_string(id) +
                                              " is not present in scope " +
                                              kor::quoted(x.Scope.Kind));
        }
    }
    // Point evaluations and distance measurements carry their own coordinates, so their support is
    // a fixed word. For everything else the support has to agree with the scope and the dimension.
    if (x.Kind == "point") {
        if (x.Support != "point")
            return evaluationError(i, "point evaluation requires point support");
        if (!finite3(x.Point))
            return evaluationError(i, "point must contain three finite numbers");
    } else if (x.Kind == "measurement" && x.Support == "distance") {
        if (x.Scope.Kind != "all")
            return evaluationError(i, "distance measurement requires all scope");
        if (x.Points.size() != 2 || !finite3(x.Points[0]) || !finite3(x.Points[1]))
            return evaluationError(i, "distance measurement requires two points");
    } else {
        // Has to come before supportFor, which would return an empty name here and produce a
        // message without a support in it.
        if (x.Scope.Kind == "edges" && t.dimension != 3)
            return evaluationError(i, "edge scope requires a 3D ResultSet");
        const std::string support = supportFor(x.Scope.Kind, t.dimension);
        if (x.Support != support)
            return evaluationError(i,
                                   "support must be " + support + " for this ResultSet and scope");
        if (x.Kind == "measurement" && x.Operator != "measure")
            return evaluationError(i, "measurement operator must be measure");
        if (x.Kind == "reduction" && !isReductionOperator(x.Operator))
            return evaluationError(i, "reduction operator is unsupported");
    }
    // Comes after the checks of support and operator so that a plain mistake gets its own message,
    // and this general one is left for combinations that are well formed but not offered.
    if (!capabilityOffered(x, t.capabilities))
        return evaluationError(i, "capability is unavailable for this ResultSet");
    // A frame series can be evaluated on boundaries or edges only if it declares its topology as
    // fixed. A missing policy is refused as well; whole-model and domain scopes are not subject to
    // this.
    if (series && (x.Scope.Kind == "boundaries" || x.Scope.Kind == "edges") &&
        textOf(series->find("topology_policy")) != "fixed")
        return evaluationError(i, "lower-dimensional series evaluations require fixed topology");
    // A measurement is complete without a field or expressions, so the rules below concern
    // reductions and points only.
    if (x.Kind == "measurement")
        return Error();
    // A series publishes a single field, so its table has one entry. With a series as source, a
    // field that only the main result offers is therefore refused.
    FieldTable seriesTable;
    if (series) {
        PublishedField f{textOf(series->find("field_name")),
                         textOf(series->find("field_association")),
                         intOf(series->find("field_components"))};
        seriesTable[{f.association, f.name}] = f;
    }
    const std::string problem = fieldOrExpressionsProblem(x, series ? seriesTable : t.physical);
    return problem.empty() ? Error() : evaluationError(i, problem);
}

// Adds up the seeds that all streamline filters ask for, with the default for those that give no
// number. The clamp at 0 keeps a negative count from hiding the seeds of another filter.
std::int64_t streamlineSeeds(const std::vector<ViewFilter>& filters)
{
    std::int64_t total = 0;
    for (const ViewFilter& f : filters)
        if (f.Type == "streamline")
            total += std::max<std::int64_t>(0, f.NPoints.value_or(kDefaultSeedPoints));
    return total;
}

// ---- writing ----

json::Value numbersJSON(const std::vector<double>& v)
{
    json::Value out = json::Value::array();
    for (double x : v)
        out.push_back(x);
    return out;
}

// Leaves the key out when the text is empty, so an unset optional text does not appear in the
// output. Keys that must be present are written with rec.set directly.
void setText(json::Value& rec, const char* key, const std::string& text)
{
    if (!text.empty())
        rec.set(key, text);
}

void setVector(json::Value& rec, const char* key, const Vector3& v)
{
    if (!v.empty())
        rec.set(key, numbersJSON(v));
}

// All three keys are written even when empty, unlike optional texts, so a stored selection has the
// same shape each time.
json::Value selectionJSON(const FieldSelection& s)
{
    json::Value rec = json::Value::record();
    rec.set("name", s.Name);
    rec.set("association", s.Association);
    rec.set("component", s.Component);
    return rec;
}

json::Value expressionJSON(const Expression& x)
{
    json::Value rec = json::Value::record();
    rec.set("id", x.ID);
    rec.set("label", x.Label);
    rec.set("text", x.Text);
    // An expression without bindings gets an explicit null here, not an empty list and not a
    // missing key. Anything that compares or hashes the written text depends on this form.
    if (x.Bindings.empty()) {
        rec.set("bindings", nullptr);
        return rec;
    }
    json::Value bindings = json::Value::array();
    for (const ExpressionBinding& b : x.Bindings) {
        json::Value br = json::Value::record();
        br.set("symbol", b.Symbol);
        if (b.Field)
            br.set("field", selectionJSON(*b.Field));
        if (b.Constant) {
            json::Value c = json::Value::record();
            // A constant without a value is written as null, which keeps the key. Validation
            // refuses such a constant, but writing does not rely on validation having run.
            c.set("value", b.Constant->Value ? json::Value(*b.Constant->Value) : json::Value());
            setText(c, "unit", b.Constant->Unit);
            br.set("constant", std::move(c));
        }
        bindings.push_back(std::move(br));
    }
    rec.set("bindings", std::move(bindings));
    return rec;
}

} // namespace

// The draft is returned along with the error and may be partly filled when reading fails, so a
// caller has to look at the error before using it.
Result<RecipeDraft> decodeRecipeDraft(const json::Value& v, bool ignoreUnknown)
{
    // This has to be a named local: it is meant to cover the whole read below, and an unnamed
    // temporary would be destroyed at the end of its own statement.
    const IgnoreUnknownKeys lenient(ignoreUnknown);
    RecipeDraft d;
    Error e = read_record(v, "RecipeDraft", [&](RecordReader& r) -> Error {
        if (Error e2 = read_view(r, d.Filters))
            return e2;
        return read_list(r, "evaluations", "[]Evaluation", d.Evaluations, read_evaluation);
    });
    return {std::move(d), e};
}

// Reads a stored recipe without asking for unknown keys to be ignored. The schema version is read
// but not compared with the current one, so that decision stays with the caller.
Result<RecipeSpec> decodeRecipeSpec(const json::Value& v)
{
    RecipeSpec s;
    Error e = read_record(v, "RecipeSpec", [&](RecordReader& r) -> Error {
        if (Error e2 = r.integer("schema_version", s.SchemaVersion))
            return e2;
        // Kept as plain JSON of whatever type was sent, since nothing in the recipe checks looks
        // inside it.
        if (const json::Value* p = r.raw("postprocessing"))
            s.Postprocessing = *p;
        if (Error e2 = read_view(r, s.Filters))
            return e2;
        return read_list(r, "evaluations", "[]Evaluation", s.Evaluations, read_evaluation);
    });
    return {std::move(s), e};
}

FieldSelection normalizeFieldSelection(const std::string& name, const std::string& association,
                                       const std::string& component)
{
    return {trimmed(name), trimmed(association), trimmed(component)};
}

// Trims every text of a copy and returns it; the arguments are not changed. Numbers, order and
// duplicates stay as they are, no defaults are filled in, and running it twice gives the same
// result as once.
RecipeDraft NormalizeRecipeDraft(const std::vector<ViewFilter>& filters,
                                 const std::vector<Evaluation>& evaluations)
{
    RecipeDraft d{filters, evaluations};
    // Skips an absent selection, so normalising never creates a field where there was none.
    auto selection = [](std::optional<FieldSelection>& s) {
        if (s)
            *s = normalizeFieldSelection(s->Name, s->Association, s->Component);
    };
    for (ViewFilter& f : d.Filters)
        for (std::string* t : {&f.ID, &f.Type, &f.Field, &f.SeedShape, &f.Label})
            trim(*t);
    for (Evaluation& x : d.Evaluations) {
        for (std::string* t : {&x.ID, &x.Label, &x.Kind, &x.Operator, &x.Support, &x.Source.Kind,
                               &x.Source.SeriesID, &x.Scope.Kind})
            trim(*t);
        if (x.Scope.Origin)
            for (std::string* t :
                 {&x.Scope.Origin->Kind, &x.Scope.Origin->SelectionID, &x.Scope.Origin->Label})
                trim(*t);
        selection(x.Field);
        for (Expression& ex : x.Expressions) {
            for (std::string* t : {&ex.ID, &ex.Label, &ex.Text})
                trim(*t);
            for (ExpressionBinding& b : ex.Bindings) {
                trim(b.Symbol);
                selection(b.Field);
                if (b.Constant)
                    trim(b.Constant->Unit);
            }
        }
    }
    return d;
}

// Expects text that is already trimmed, as NormalizeRecipeDraft returns it: an id of " a" is
// refused here, not repaired. It changes nothing and returns the first failure, or an empty error
// when the recipe fits the manifest.
Error ValidateRecipeDraft(const std::vector<ViewFilter>& filters,
                          const std::vector<Evaluation>& evaluations, const json::Value& manifest)
{
    // The counts are tested before anything else, which bounds the work of the loops below. A list
    // of exactly the maximum length is still accepted.
    if (filters.size() > kMaxRecipeFilters)
        return Error::chain("invalid derivation recipe: view.filters holds more than " +
                                std::to_string(kMaxRecipeFilters) + " filters",
                            errInvalidDerivationRecipe());
    if (evaluations.size() > kMaxRecipeEvaluations)
        return Error::chain("invalid derivation recipe: evaluations holds more than " +
                                std::to_string(kMaxRecipeEvaluations) + " evaluations",
                            errInvalidDerivationRecipe());
    const auto fields = physicalByName(manifest);
    std::set<std::string> filterIDs;
    for (std::size_t i = 0; i < filters.size(); ++i)
        if (Error e = checkFilter(i, filters[i], fields, filterIDs))
            return e;
    // Each filter has passed its own limit by now, but several together can still exceed the
    // total. A sum equal to the limit is allowed.
    if (streamlineSeeds(filters) > kMaxStreamlinePoints)
        return Error::chain("invalid derivation recipe: view.filters ask for more than " +
                                std::to_string(kMaxStreamlinePoints) + " streamline points",
                            errInvalidDerivationRecipe());
    // A recipe with filters alone ends here, so it can be valid even for a manifest that states no
    // dimension.
    if (evaluations.empty())
        return Error();
    const ManifestTables tables = tablesOf(manifest);
    // supportFor treats everything other than 3 as 2-D, so a missing or odd dimension has to be
    // stopped before any evaluation is checked.
    if (tables.dimension != 2 && tables.dimension != 3)
        return Error::chain("invalid derivation recipe: ResultSet dimension is unavailable",
                            errInvalidDerivationRecipe());
    // Separate from filterIDs, so a filter and an evaluation may share an id; only repeats within
    // one list are refused.
    std::set<std::string> ids;
    for (std::size_t i = 0; i < evaluations.size(); ++i)
        if (Error e = checkEvaluation(i, evaluations[i], tables, ids))
            return e;
    return Error();
}

// Writes id and type in every case and the other keys only when they are set. Optional numbers are
// tested for presence, not for zero, so a stored 0 is kept and can be told from an unset value.
json::Value viewFilterJSON(const ViewFilter& f)
{
    json::Value rec = json::Value::record();
    rec.set("id", f.ID);
    rec.set("type", f.Type);
    setText(rec, "field", f.Field);
    setVector(rec, "origin", f.Origin);
    setVector(rec, "normal", f.Normal);
    if (f.Levels)
        rec.set("levels", static_cast<long long>(*f.Levels));
    setText(rec, "seed_shape", f.SeedShape);
    setVector(rec, "seed_center", f.SeedCenter);
    setVector(rec, "seed_normal", f.SeedNormal);
    if (f.SeedRadius)
        rec.set("seed_radius", *f.SeedRadius);
    if (f.SeedWidth)
        rec.set("seed_width", *f.SeedWidth);
    if (f.SeedHeight)
        rec.set("seed_height", *f.SeedHeight);
    if (f.NPoints)
        rec.set("n_points", static_cast<long long>(*f.NPoints));
    setText(rec, "label", f.Label);
    return rec;
}

json::Value evaluationSourceJSON(const EvaluationSource& s)
{
    json::Value rec = json::Value::record();
    rec.set("kind", s.Kind);
    setText(rec, "series_id", s.SeriesID);
    return rec;
}

json::Value evaluationScopeJSON(const EvaluationScope& s)
{
    json::Value rec = json::Value::record();
    rec.set("kind", s.Kind);
    // The ids are left out when there are none, as for the scope "all", so no empty list appears
    // in the output.
    if (!s.IDs.empty()) {
        json::Value ids = json::Value::array();
        for (std::int64_t id : s.IDs)
            ids.push_back(static_cast<long long>(id));
        rec.set("ids", std::move(ids));
    }
    if (s.Origin) {
        json::Value o = json::Value::record();
        o.set("kind", s.Origin->Kind);
        setText(o, "selection_id", s.Origin->SelectionID);
        setText(o, "label", s.Origin->Label);
        rec.set("origin", std::move(o));
    }
    return rec;
}

// Kind, support, source and scope are written even when their texts are empty, while the operator
// is dropped, since a point evaluation can do without one. The names used here have to match those
// in read_evaluation, or a stored recipe would not read back.
json::Value evaluationJSON(const Evaluation& x)
{
    json::Value rec = json::Value::record();
    rec.set("id", x.ID);
    rec.set("label", x.Label);
    rec.set("kind", x.Kind);
    setText(rec, "operator", x.Operator);
    rec.set("support", x.Support);
    rec.set("source", evaluationSourceJSON(x.Source));
    rec.set("scope", evaluationScopeJSON(x.Scope));
    if (x.Field)
        rec.set("field", selectionJSON(*x.Field));
    if (!x.Expressions.empty()) {
        json::Value list = json::Value::array();
        for (const Expression& ex : x.Expressions)
            list.push_back(expressionJSON(ex));
        rec.set("expressions", std::move(list));
    }
    setVector(rec, "point", x.Point);
    if (!x.Points.empty()) {
        json::Value list = json::Value::array();
        for (const Vector3& p : x.Points)
            list.push_back(numbersJSON(p));
        rec.set("points", std::move(list));
    }
    return rec;
}

// Produces the text that is stored for a recipe. It normalises its input itself but does not
// compare it with a manifest, so a caller that needs a valid recipe has to run ValidateRecipeDraft
// as well.
Result<std::string> MarshalRecipe(const std::vector<ViewFilter>& filters,
                                  const std::vector<Evaluation>& evaluations,
                                  std::string_view postprocessing)
{
    const RecipeDraft d = NormalizeRecipeDraft(filters, evaluations);
    const std::string text = trimmed(postprocessing);
    // Used as it is when the postprocessing text is empty or only whitespace, so the key is
    // present in every recipe, with an empty object as its value.
    json::Value projection = json::Value::map();
    if (!text.empty()) {
        // The parse is needed to make sure that the text is one JSON object; "[1]" or "3" is
        // refused. What gets stored is the compacted text itself, not a value rebuilt from the
        // parse.
        const auto parsed = json::parse(text);
        auto compact = json::compact(text);
        if (parsed.err || !parsed.value.is_object() || compact.err)
            return {{},
                    Error::chain(
                        "invalid derivation recipe: postprocessing projection must be an object",
                        errInvalidDerivationRecipe())};
        projection = json::Value::raw(std::move(compact.value));
    }
    json::Value rec = json::Value::record();
    rec.set("schema_version", static_cast<long long>(kRecipeSchemaVersion));
    rec.set("postprocessing", std::move(projection));
    json::Value list = json::Value::array();
    for (const ViewFilter& f : d.Filters)
        list.push_back(viewFilterJSON(f));
    json::Value view = json::Value::record();
    view.set("filters", std::move(list));
    rec.set("view", std::move(view));
    json::Value evals = json::Value::array();
    for (const Evaluation& x : d.Evaluations)
        evals.push_back(evaluationJSON(x));
    rec.set("evaluations", std::move(evals));
    std::string out;
    // A failure to write is passed on unchanged, without the shared recipe error, because it does
    // not come from the recipe checks.
    if (Error e = json::write(rec, out))
        return {{}, e};
    return {std::move(out), Error()};
}

// Joins the prefix, an underscore and 16 random bytes in lower-case hex, which makes 32 digits
// after the underscore. Nothing is compared with existing ids; uniqueness rests on the 128 random
// bits.
std::string randomID(std::string_view prefix)
{
    std::uint8_t bytes[16];
    // Without random bytes there is no usable id, and the return type has no room for an error, so
    // the process stops here instead of handing out an id that could repeat.
    if (!random_bytes(bytes, sizeof bytes)) {
        std::fprintf(stderr, "generate derivation id: random source failed\n");
        std::abort();
    }
    return std::string(prefix) + "_" + hex_lower(bytes, sizeof bytes);
}

} // namespace kor::derivation
