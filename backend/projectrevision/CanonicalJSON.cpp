// Canonical JSON through the system's JSON value: parsing gives maps, which
// the writer emits with sorted keys, and numbers keep their literal.
#include "CanonicalJSON.h"

#include "JsonText.h"

namespace kor::projectrevision {

namespace {

// Brings JSON text into one spelling, so that documents differing only in spacing or key order
// come out alike, and checks the form of roles and artifact ids. The functions keep no state.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool roleChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

Result<std::string> canonicalJSON(std::string_view content)
{
    const std::string text = json::with_replacement_characters(content);
    const std::string_view first = json::first_value_text(text);
    if (!first.empty()) {
        // The first value is a view into text, so the pointer difference is its offset: in "{} 1"
        // it ends at 2, and the 1 at index 3 is refused.
        const std::size_t end = static_cast<std::size_t>(first.data() - text.data()) + first.size();
        for (std::size_t i = end; i < text.size(); ++i)
            if (!isSpace(text[i]))
                return {"", Error::make("multiple json values")};
    }
    auto parsed = json::parse(text);
    if (parsed.err)
        return {"", parsed.err};
    std::string out;
    if (Error e = json::write(parsed.value, out))
        return {"", e};
    return {std::move(out), Error()};
}

bool validRole(std::string_view role)
{
    // The first character may not be punctuation: "a/b" passes, "/a" and "A" do not.
    if (role.empty() || !roleChar(role[0]))
        return false;
    for (char c : role.substr(1))
        if (!roleChar(c) && c != '.' && c != '_' && c != '/' && c != '-')
            return false;
    return true;
}

bool validArtifactID(std::string_view id)
{
    // Upper-case hex digits are refused too, so an id has one spelling.
    if (id.size() != 64)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace kor::projectrevision
