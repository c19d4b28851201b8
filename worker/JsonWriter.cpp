/*
 * Builds JSON text in memory through a RapidJSON writer and writes arrays of 4-byte elements to a
 * binary stream. Numbers in the JSON pass through one check that refuses non-finite values, and
 * the fixed-size vector, bounds and matrix writers share it. The binary overloads all lead to one
 * template that pads to the wanted alignment and reports where the block landed.
 */
#include "JsonWriter.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace formwright {

// The name serves only to tell in an error which document held the bad number.
JsonWriter::JsonWriter(std::string documentName)
    : documentName_(std::move(documentName)), writer_(buffer_)
{
}

// The length is passed along, so the view needs no terminating null.
void JsonWriter::key(std::string_view name)
{
    writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void JsonWriter::string(std::string_view value)
{
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// JSON has no notation for NaN or infinity, so such a value stops the document.
void JsonWriter::number(double value)
{
    if (!std::isfinite(value))
        throw std::runtime_error("non-finite number in " + documentName_);
    writer_.Double(value);
}

namespace {
template <std::size_t N> void writeDoubles(JsonWriter& writer, const std::array<double, N>& values)
{
    writer.startArray();
    for (double v : values)
        writer.number(v);
    writer.endArray();
}

// Returns the byte offset of the first element and the number of elements, not of bytes. An empty
// block still writes its padding and gets an offset.
template <typename Element>
std::pair<std::uint64_t, std::uint64_t> writeBlock(std::ostream& out, const Element* data,
                                                   std::size_t count, std::uint64_t alignment)
{
    // Elements go out as their raw memory, so the file is little-endian only because the host is.
    static_assert(sizeof(Element) == 4 && std::endian::native == std::endian::little);
    if (alignment == 0)
        alignment = 1;
    const std::streamoff position = out.tellp();
    if (position < 0)
        throw std::runtime_error("failed while writing mesh binary");
    // At position 10 with alignment 4 this gives (4 - 2) % 4 = 2 and the block starts at 12. The
    // outer modulo turns a full step into 0 when the position is already aligned.
    const std::uint64_t pad =
        (alignment - static_cast<std::uint64_t>(position) % alignment) % alignment;
    static constexpr char zeros[64] = {};
    for (std::uint64_t left = pad; left > 0;) {
        const std::uint64_t n = left < sizeof zeros ? left : sizeof zeros;
        out.write(zeros, static_cast<std::streamsize>(n));
        left -= n;
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(position) + pad;
    if (count > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * 4));
    // A stream keeps its failed state, so one test covers both the padding and the data.
    if (!out)
        throw std::runtime_error("failed while writing mesh binary");
    return {offset, count};
}
} // namespace

void writeVec3(JsonWriter& writer, const std::array<double, 3>& values)
{
    writeDoubles(writer, values);
}
void writeBounds(JsonWriter& writer, const std::array<double, 6>& values)
{
    writeDoubles(writer, values);
}
void writeMatrix3x4(JsonWriter& writer, const std::array<double, 12>& values)
{
    writeDoubles(writer, values);
}

void writeStringArray(JsonWriter& writer, const std::vector<std::string>& values)
{
    writer.startArray();
    for (const std::string& v : values)
        writer.string(v);
    writer.endArray();
}

std::pair<std::uint64_t, std::uint64_t>
writeAlignedBlock(std::ostream& out, const std::vector<BinaryElement>& elements,
                  std::uint64_t alignment)
{
    return writeBlock(out, elements.data(), elements.size(), alignment);
}
std::pair<std::uint64_t, std::uint64_t>
writeAlignedBlock(std::ostream& out, const std::vector<float>& elements, std::uint64_t alignment)
{
    return writeBlock(out, elements.data(), elements.size(), alignment);
}
std::pair<std::uint64_t, std::uint64_t>
writeAlignedBlock(std::ostream& out, const std::vector<std::uint32_t>& elements,
                  std::uint64_t alignment)
{
    return writeBlock(out, elements.data(), elements.size(), alignment);
}

} // namespace formwright
