// ombrelix-cad-inspector: "inventory --input <CAD file> --output <json>"
// writes the topology inventory of a STEP, IGES or BREP file;
// "reconcile --assembly <json> --inventory <json> --output <json>" writes
// the topology links of an assembly manifest against an inventory. Exit 0
// on success, 2 for a command line that does not parse, 1 for any other
// failure, with its message on standard error; the output file is written
// whole or not at all.
#include "Inventory.h"
#include "Reconcile.h"

#include "AtomicFile.h"
#include "JsonText.h"
#include "Reader.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using kor::Error;

constexpr const char* kUsage =
    "usage: ombrelix-cad-inspector inventory --input <CAD file> --output <inventory.json>\n"
    "       ombrelix-cad-inspector reconcile --assembly <assembly.json> --inventory "
    "<inventory.json> "
    "--output <links.json>\n";

// The options after the command word; every option takes one value.
bool parseOptions(int argc, char** argv, const std::vector<std::string>& names,
                  std::map<std::string, std::string>& out)
{
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc || std::find(names.begin(), names.end(), name) == names.end() ||
            out.count(name))
            return false;
        out[name] = argv[i + 1];
    }
    return out.size() == names.size();
}

kor::Result<std::string> readText(const std::string& path)
{
    auto file = kor::FdReader::open(path);
    if (file.err)
        return {{}, file.err};
    return kor::readAll(*file.value);
}

Error writeDocument(const std::string& path, const kor::json::Value& doc)
{
    std::string text;
    if (Error e = kor::json::write(doc, text))
        return e;
    text += '\n';
    return kor::write_file_atomic(path, text);
}

Error runInventory(const std::map<std::string, std::string>& o)
{
    const auto inv = ombrelix::inspector::inventoryOf(o.at("--input"));
    if (inv.err)
        return inv.err;
    return writeDocument(o.at("--output"), inv.value.toJSON());
}

Error runReconcile(const std::map<std::string, std::string>& o)
{
    const auto assembly = readText(o.at("--assembly"));
    if (assembly.err)
        return assembly.err;
    const auto inventoryText = readText(o.at("--inventory"));
    if (inventoryText.err)
        return inventoryText.err;
    const auto parsed = kor::json::parse(inventoryText.value);
    if (parsed.err)
        return Error::wrap("read inventory", parsed.err);
    const auto inventory = ombrelix::inspector::Inventory::fromJSON(parsed.value);
    if (inventory.err)
        return inventory.err;
    const kor::json::Value* identity = parsed.value.find("identity");
    const auto links = ombrelix::inspector::reconcile(assembly.value, inventory.value,
                                                      identity ? *identity : kor::json::Value());
    if (links.err)
        return links.err;
    return writeDocument(o.at("--output"), links.value);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    std::map<std::string, std::string> options;
    Error err;
    if (command == "inventory" && parseOptions(argc, argv, {"--input", "--output"}, options)) {
        err = runInventory(options);
    } else if (command == "reconcile" &&
               parseOptions(argc, argv, {"--assembly", "--inventory", "--output"}, options)) {
        err = runReconcile(options);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (err) {
        std::fprintf(stderr, "ombrelix-cad-inspector %s: %s\n", command.c_str(),
                     err.text().c_str());
        return 1;
    }
    return 0;
}
