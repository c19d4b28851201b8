// The worker's compact JSON writer: RapidJSON's writer over an in-memory
// buffer, with doubles checked (a non-finite value fails the document
// instead of leaving it malformed) and the shared array forms.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace formwright {

class JsonWriter {
public:
    // documentName names the document in the non-finite failure message.
    explicit JsonWriter(std::string documentName);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void startObject() { writer_.StartObject(); }
    void endObject() { writer_.EndObject(); }
    void startArray() { writer_.StartArray(); }
    void endArray() { writer_.EndArray(); }
    void key(std::string_view name);
    void string(std::string_view value);
    // Fails with "non-finite number in " + the document name.
    void number(double value);
    void integer(std::int32_t value) { writer_.Int(value); }
    void unsigned64(std::uint64_t value) { writer_.Uint64(value); }
    void boolean(bool value) { writer_.Bool(value); }
    void null() { writer_.Null(); }

    // A key and its value.
    void stringMember(std::string_view name, std::string_view value)
    {
        key(name);
        string(value);
    }
    void numberMember(std::string_view name, double value)
    {
        key(name);
        number(value);
    }
    void integerMember(std::string_view name, std::int32_t value)
    {
        key(name);
        integer(value);
    }
    void unsignedMember(std::string_view name, std::uint64_t value)
    {
        key(name);
        unsigned64(value);
    }

    // Ends a file's text after its root value.
    void lineFeed() { buffer_.Put('\n'); }

    // The text written so far.
    std::string_view text() const { return {buffer_.GetString(), buffer_.GetSize()}; }

private:
    std::string documentName_;
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

void writeVec3(JsonWriter& writer, const std::array<double, 3>& values);
void writeBounds(JsonWriter& writer, const std::array<double, 6>& values);
void writeMatrix3x4(JsonWriter& writer, const std::array<double, 12>& values);
void writeStringArray(JsonWriter& writer, const std::vector<std::string>& values);

// One 4-byte element of a mesh binary block: a float or an unsigned index.
union BinaryElement {
    float f;
    std::uint32_t u;
};
static_assert(sizeof(BinaryElement) == 4);

// Pads the stream with zeros to the next multiple of alignment (counted from
// the stream's start), writes the elements and returns (byteOffset, count).
// Fails with "failed while writing mesh binary" when the stream fails.
std::pair<std::uint64_t, std::uint64_t>
writeAlignedBlock(std::ostream& out, const std::vector<BinaryElement>& elements,
                  std::uint64_t alignment);
std::pair<std::uint64_t, std::uint64_t>
writeAlignedBlock(std::ostream& out, const std::vector<float>& elements, std::uint64_t alignment);
std::pair<std::uint64_t, std::uint64_t>
writeAlignedBlock(std::ostream& out, const std::vector<std::uint32_t>& elements,
                  std::uint64_t alignment);

} // namespace formwright
