// The gmsh MSH 2 reader and the conversion on arbitrary text: an error or
// a converted mesh whose solver text reads back, never a fault.
#include "Convert.h"
#include "Read.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto converted = kor::msh2prbmsh::ConvertCADBound(text);
    if (converted.err)
        return 0;
    // What the conversion writes, the reader must accept.
    const auto back = kor::msh2prbmsh::Read(converted.value.Prbmsh);
    if (back.err || back.value.Dimension != converted.value.Dimension ||
        back.value.NodeCount != converted.value.NodeCount)
        std::abort();
    return 0;
}
