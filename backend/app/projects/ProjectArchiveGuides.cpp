// The Markdown guides of a project archive, for a person who unpacks it:
// one per geometry item, simulation and calculation, the project guide and
// the file directory. They are members without a restore path, so an
// import passes them over. The texts are the archive's Chinese wording.
#include "ProjectArchive.h"

#include "ConfigEnv.h"
#include "Simulation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace kor::app {

namespace {

// The same text as kUnnamedProject in ProjectArchive.cpp, which goes into the root folder's name.
// The two must change together, or the folder and the guide's title of an unnamed project differ.
constexpr const char* kGuideUnnamedProject = "未命名工程";
constexpr const char* kNoGeometryFile =
    "该几何条目尚未发布几何文件，模型定义保存在几何文件夹的 geometry_manifest.json 中。";
constexpr const char* kSimulationFolders =
    "“参数配置”文件夹保存导出时可编辑的配置；“计算结果”文件夹保存每次计算各自的输入与结果。";
constexpr const char* kCalculationNote =
    "“输入配置”是本次计算封存的配置；已发布的求解结果与派生结果各自按其清单导出；“运行记录”中的中间"
    "输出与日志仅供诊断；"
    "相同的封存运行资源只保存一份，下面的链接指向实际文件。";
constexpr const char* kNoResources =
    "本次计算没有可列出的封存输入或已发布结果，已有的运行文件位于“运行记录”文件夹。";
constexpr const char* kProjectOpening =
    "这是一个可被本产品完整导入的工程包。解压后可以按名称浏览实际文件；在本产品中选择“导入工程包”并"
    "选中这个 ZIP 文件即可恢复工程。";
constexpr const char* kHistoryNote = "当前参数配置与历史计算输入分开保存，修改当前配置不会改变历史"
                                     "结果；带有计算历史的工程包会恢复运行标识，"
                                     "同一工程仍存在时不能再次导入。";
constexpr const char* kClosingNote = "工程包用于查看、备份与恢复；如需编辑并继续计算，请将其导入本"
                                     "产品，并保留工程包中的全部文件及其相对路径。";
constexpr const char* kDirectoryOpening = "以下链接均指向解压后工程包内的文件。";

// Each line becomes a list item of the project guide and goes in unescaped, so its backticks work
// as Markdown. The folder names repeat those set in ProjectArchive.cpp and have to follow any
// change there.
const char* const kFilePurposes[] = {
    "`参数配置/params.json`：当前仿真的配置（材料、物理条件、求解设置）。",
    "`参数配置/result_control.json`：当前仿真的结果请求。",
    "`参数配置/mesh_manifest.json`：仿真的网格列表及其当前计算网格。",
    "`网格/`：实际网格与预览文件，`mesh_result.vtk` "
    "是网格预览；多个仿真共用的网格只保存一份，各仿真说明给出其位置。",
    "`求解结果/`：已发布的结果，`result.vtu` 是规范求解结果，序列文件保持采样顺序。",
    "`输入配置/`：每次计算封存的历史参数、实际计算网格与求解输入，`Kor.json` 与 "
    "`postprocessing.json` 保留提交时的字节。",
    "`派生结果/`：切片、流线、数值分析等派生产物，与求解结果分开保存。",
    "`运行记录/`：每次执行的工作文件（输入、输出、日志），计算说明给出导出时的状态。",
    "`恢复数据/` 与 "
    "`ombrelix-project.json`"
    "：完整恢复所需的内部清单、状态与资源；文件夹名称便于浏览，标识与文件对应关系保存在清单中。",
};

// "a/b/c" gives three elements. The archive root, written "" or ".", gives none, so a link that
// starts there needs no "..".
std::vector<std::string> elements(const std::string& path)
{
    std::vector<std::string> out;
    if (path.empty() || path == ".")
        return out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The casts are needed because std::tolower is undefined for negative values, and the bytes of
// Chinese names are negative where char is signed.
bool sameElement(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Works byte by byte: a blank becomes "%20" and 网 becomes "%E7%BD%91". '%' is encoded too, so a
// name that really contains "%20" is not read as one with a blank.
std::string encodeURLPath(const std::string& path)
{
    static const std::string kept = "@-_.~$&+,/:;=";
    std::string out;
    for (const char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) {
            out += c;
        } else if (kept.find(c) != std::string::npos) {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        }
    }
    const std::size_t firstSlash = path.find('/');
    // A colon in the first segment would make the part before it read as a URL scheme, so "a:b/c"
    // is written "./a:b/c".
    if (path.substr(0, firstSlash).find(':') != std::string::npos)
        out = "./" + out;
    return out;
}

// "2026-12-29 01:20:25Z": the time as the store keeps it (UTC).
std::string guideTime(SysTime t)
{
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%SZ", &tm);
    return buf;
}

} // namespace

// "a_b<1>" becomes "a\_b&lt;1&gt;". Line breaks turn into blanks because the text stands in
// headings and link labels, and a heading would end at the break.
std::string archiveMarkdownText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '[' || c == ']' || c == '*' || c == '_')
            out += {'\\', c};
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// From "仿真/001-A" to "几何/001-Wing" no element is shared, which gives "../../几何/001-Wing". To
// "仿真/001-A/网格/001-M" two are shared and "网格/001-M" remains. A link to the same folder is ".".
// Encoding comes last, on the finished relative path.
std::string archiveMarkdownLink(const std::string& fromFolder, std::string_view text,
                                const std::string& target)
{
    const auto from = elements(fromFolder), to = elements(target);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && sameElement(from[common], to[common]))
        ++common;
    std::string rel;
    for (std::size_t i = common; i < from.size(); ++i)
        rel += rel.empty() ? ".." : "/..";
    for (std::size_t i = common; i < to.size(); ++i)
        rel += (rel.empty() ? "" : "/") + to[i];
    if (rel.empty())
        rel = ".";
    return "[" + archiveMarkdownText(text) + "](<" + encodeURLPath(rel) + ">)";
}

// Escapes the title but not the body, so callers escape the names they put into it. The empty
// restore path is what keeps a guide out of the list that fileMap returns.
void readableProjectArchive::addReadme(const std::string& folder, const std::string& fileName,
                                       std::string_view title, const std::string& body)
{
    const std::string path = folder.empty() || folder == "." ? fileName : folder + "/" + fileName;
    Entries.push_back({path, "", "", "", "# " + archiveMarkdownText(title) + "\n\n" + body});
}

// folder is where the guide lies and generationFolder where the files are. The two differ when
// another item claimed the generation first.
std::string readableProjectArchive::geometryDetails(const std::string& generation,
                                                    const std::string& folder,
                                                    const std::string& generationFolder) const
{
    if (generation.empty())
        return kNoGeometryFile;
    return "几何版本：" + generation + "。\n\n几何文件：" +
           archiveMarkdownLink(folder, "查看文件", generationFolder) + "。";
}

// MeshDirs and generationDirs must already hold this simulation's meshes and geometry. A target
// that is not found becomes ".", the archive root, instead of an error; from "仿真/001-A" that link
// is "../..".
std::string readableProjectArchive::simulationDetails(
    const SimulationAuthoringState& state, const std::string& folder,
    const std::map<std::string, std::string>& generationDirs) const
{
    const Simulation& sim = state.Simulation;
    char head[256];
    std::snprintf(head, sizeof head, "；维度：%lldD。\n\n", static_cast<long long>(sim.Dimension));
    std::string body = "问题类型：" + sim.ProblemType + head;
    if (sim.Geometry) {
        const auto dir = generationDirs.find(sim.Geometry->Generation);
        body += "固定几何来源：" +
                archiveMarkdownLink(folder, sim.Geometry->SourceName,
                                    dir == generationDirs.end() ? "." : dir->second) +
                "（" + sim.Geometry->Generation + "）。\n\n";
    } else {
        body += "几何来源：导入网格。\n\n";
    }
    body.append(kSimulationFolders).append("\n\n");
    if (state.Mesh.Generations.empty())
        return body + "尚无计算网格。\n";
    for (const meshGeneration& g : state.Mesh.Generations) {
        const auto dir = MeshDirs.find(g.ID);
        body += "- " + archiveMarkdownLink(folder, g.Name.empty() ? g.ID : g.Name,
                                           dir == MeshDirs.end() ? "." : dir->second);
        if (g.ID == state.Mesh.Active)
            body += "（当前计算网格）";
        body += "；版本：" + g.ID + "\n";
    }
    return body;
}

// Ends with an empty line, because addDocumentation appends the resource list or the kNoResources
// note directly behind it.
std::string readableProjectArchive::calculationDetails(const Job& job) const
{
    return "计算状态：" + job.Status + "。\n\n创建时间：" + guideTime(job.CreatedAt) + "。\n\n" +
           kCalculationNote + "\n\n";
}

// Must run after captureFiles and after the runtime members are added, since the file directory
// lists the entries present at that moment. The geometry guides are already among them, added by
// visitGeometryItem.
void readableProjectArchive::addDocumentation(const Project& project)
{
    for (const archiveNamedItem& sim : Simulations)
        addReadme(sim.Dir, "仿真说明.md", sim.Name, sim.Details);
    for (const archiveNamedItem& job : Jobs) {
        std::string body = job.Details;
        // JobResources is keyed by the job's folder, not by its id.
        const auto resources = JobResources.find(job.Dir);
        if (resources == JobResources.end() || resources->second.empty())
            body.append(kNoResources).append("\n");
        else
            for (const archiveNamedItem& r : resources->second)
                body += "- " + archiveMarkdownLink(job.Dir, r.Name, r.Dir) + "\n";
        addReadme(job.Dir, "计算说明.md", job.Name, body);
    }
    const std::string name = project.Name.value_or("");
    std::string guide = std::string(kProjectOpening) + "\n\n## 内容导航\n\n";
    char counts[128];
    // The fixed text takes 50 bytes in UTF-8 and three 64-bit counts at most 60 more, so 128 bytes
    // hold the line with its end mark.
    std::snprintf(counts, sizeof counts, "几何条目：%zu；仿真：%zu；计算记录：%zu。\n\n",
                  Geometry.size(), Simulations.size(), Jobs.size());
    guide += counts;
    for (const archiveNamedItem& g : Geometry)
        guide += "- 几何：" + archiveMarkdownLink(".", g.Name, g.Dir + "/几何说明.md") + "\n";
    for (const archiveNamedItem& s : Simulations)
        guide += "- 仿真：" + archiveMarkdownLink(".", s.Name, s.Dir + "/仿真说明.md") + "\n";
    for (const archiveNamedItem& j : Jobs)
        guide += "- 计算：" + archiveMarkdownLink(".", j.Name, j.Dir + "/计算说明.md") + "\n";
    guide += "\n## 文件用途\n\n";
    for (const char* line : kFilePurposes)
        guide += std::string("- ") + line + "\n";
    guide += "\n" + std::string(kHistoryNote) + "\n\n" + kClosingNote + "\n";
    addReadme(".", "工程说明.md", trimSpace(name).empty() ? kGuideUnnamedProject : name, guide);

    // Collected after the project guide was added and before the directory itself is, so the list
    // names the guide but not itself. The manifest is not an entry and does not appear either.
    std::vector<std::string> paths;
    for (const projectArchiveEntry& e : Entries)
        if (!e.Path.starts_with("恢复数据/"))
            paths.push_back(e.Path);
    std::sort(paths.begin(), paths.end());
    std::string directory = std::string(kDirectoryOpening) + "\n\n";
    for (const std::string& p : paths)
        directory += "- " + archiveMarkdownLink(".", p, p) + "\n";
    addReadme(".", "文件目录.md", "文件目录", directory);
}

} // namespace kor::app
