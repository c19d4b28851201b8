// The assistant's system instructions, the case and help searches, and the
// readers of the model's answers.

import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { assistantText } from "./assistantTexts";

type Json = any;

export { buildContext, cutUtf8, utf8Bytes, LOG_LINES, PARAMS_LIMIT, SECTION_LIMIT, TRUNCATED_LINE } from "./context";
export type { ContextData, ManifestEntry, ManifestKind } from "./context";

/** Lower-case runs of latin letters and digits, and neighbouring pairs within runs of CJK ideographs. */
export function queryTokens(query: string): string[] {
  const tokens: string[] = [];
  const lower = (query ?? "").toLowerCase();
  for (const run of lower.match(/[a-z0-9]+/g) ?? []) tokens.push(run);
  for (const run of lower.match(/[\u4e00-\u9fff]+/g) ?? []) {
    for (let i = 0; i + 1 < run.length; i++) tokens.push(run.slice(i, i + 2));
  }
  return tokens;
}

function score(tokens: string[], text: string): number {
  let total = 0;
  for (const token of tokens) if (text.includes(token)) total += token.length >= 2 ? 3 : 1;
  return total;
}

function ranked<T>(query: string, items: readonly T[], textOf: (item: T) => string, n: number): T[] {
  const tokens = queryTokens(query);
  if (!tokens.length || !items.length) return [];
  return items
    .map((item, index) => ({ item, index, score: score(tokens, textOf(item).toLowerCase()) }))
    .filter((x) => x.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, n)
    .map((x) => x.item);
}

export interface CaseCandidate {
  case_id: string;
  name: string;
  description?: string;
  category?: string;
  tags?: string[];
}

export const searchCases = (query: string, cases: readonly CaseCandidate[], n: number) =>
  ranked(query, cases, (c) => [c.name, c.description ?? "", c.category ?? "", ...(c.tags ?? [])].join(" "), n);

export function formatCaseList(cases: readonly CaseCandidate[]): string {
  if (!cases.length) return "（无候选案例）";
  return cases
    .map((c) => [`- case_id: ${c.case_id}`, `  name: ${c.name}`, `  category: ${c.category ?? ""}`, `  description: ${c.description ?? ""} [${(c.tags ?? []).join(", ")}]`].join("\n"))
    .join("\n");
}

export interface HelpEntry {
  id: string;
  title: string;
  tags: string[];
  body: string;
}

export const HELP_ENTRIES: readonly HelpEntry[] = [
  { id: "getting-started", title: "从案例开始", tags: ["入门", "案例", "新建"], body: "可以在案例库中挑选现成案例创建工程，也可以让助手按需求推荐案例，再一键创建工程。" },
  {
    id: "materials",
    title: "材料",
    tags: ["材料", "属性", "分配"],
    body: "材料保存在 params.materials 中，以文本 id 标识；材料的作用范围是单独的作用域。常用标量属性有 sigma、mu_r、eps_r、rho、k、Cp。",
  },
  {
    id: "domain-boundary-source",
    title: "区域、边界与激励",
    tags: ["命名选择", "边界", "激励", "作用域"],
    body: "命名选择是 CAD 拓扑集合，本身不带物理含义；分配材料、边界或激励时会把它当前的成员复制为显式作用域，求解时经网格绑定编译为网格区域。",
  },
  { id: "mesh", title: "网格设置", tags: ["网格", "尺寸", "阶次"], body: "助手可以建议 global_size、element_order、min_size、max_size、smoothing、curvature_elements 等数值；建议只填入网格表单，不会开始剖分。" },
  { id: "solve-fail", title: "求解失败", tags: ["失败", "日志", "诊断"], body: "失败、取消或结果存疑（degraded）的作业，先看失败原因码 reason_code 和求解日志尾部，再对照参数排查。" },
  {
    id: "solver-global",
    title: "求解器与模型字段",
    tags: ["求解器", "容差", "频率", "时间步"],
    body: "可修改的字段有 linear.algorithm、linear.max_iterations、linear.tolerance、frequency.value、modal_count、time.dt、time.steps，以及模型的 unit、thickness、nr_sym；哪些字段生效取决于问题类型。",
  },
  {
    id: "ai-consent",
    title: "AI 与数据",
    tags: ["隐私", "同意", "密钥"],
    body: "只有在用户同意后（询问或关闭），工程上下文才会发给云端模型；同意按工程记住。需要用户自备 OpenAI 兼容的密钥。未经确认，助手从不写入工程文件。",
  },
  { id: "result-control", title: "结果控制", tags: ["结果", "输出", "后处理"], body: "结果控制声明求解后保存哪些场量和全局量、在哪些区域和采样点上输出，并据此生成求解器的后处理请求。" },
];

export const searchHelp = (query: string, n: number) => ranked(query, HELP_ENTRIES, (h) => [h.title, h.body, ...h.tags].join(" "), n);

export function formatHelpHits(hits: readonly HelpEntry[]): string {
  if (!hits.length) return "（无匹配帮助条目）";
  return hits.map((h) => [`- id: ${h.id}`, `  title: ${h.title}`, `  body: ${h.body}`].join("\n")).join("\n");
}

function partText(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (Array.isArray(value))
    return value
      .map((p) => (typeof p === "string" ? p : p && typeof p === "object" ? String((p as Json).text ?? (p as Json).content ?? "") : ""))
      .join("")
      .trim();
  if (value && typeof value === "object") {
    const v = value as Json;
    const inner = v.reply ?? v.content;
    return typeof inner === "string" ? inner.trim() : "";
  }
  return "";
}

/** The text of a chat answer's message: its content, else its reasoning; a JSON reply object gives its reply. */
export function answerText(message: Json): string {
  let text = partText(message?.content);
  if (!text) text = partText(message?.reasoning_content);
  if (text.startsWith("{") && text.includes('"reply"')) {
    try {
      const parsed = JSON.parse(text);
      const reply = typeof parsed?.reply === "string" ? parsed.reply.trim() : "";
      if (reply) return reply;
      if (typeof parsed?.diagnosis === "string" && parsed.diagnosis.trim()) return parsed.diagnosis.trim();
    } catch {
      // Not JSON after all: the text as it is.
    }
  }
  return text;
}

export interface CaseAttachment {
  kind: "case";
  caseId: string;
  name: string;
  reason: string;
}

export function parseRecommendReply(text: string): { reply: string; attachments: CaseAttachment[] } {
  try {
    const parsed = JSON.parse(text);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      const attachments = (Array.isArray(parsed.attachments) ? parsed.attachments : [])
        .filter((a: Json) => a?.kind === "case" && typeof a.caseId === "string" && a.caseId)
        .map((a: Json) => ({ kind: "case" as const, caseId: a.caseId, name: String(a.name ?? ""), reason: String(a.reason ?? "") }));
      return { reply: typeof parsed.reply === "string" ? parsed.reply : "", attachments };
    }
  } catch {
    // Plain text.
  }
  return { reply: text, attachments: [] };
}

// The instructions (Chinese, addressed to the model), each followed by the line naming the page's
// language, which the replies and the texts of the JSON answers meant for the user follow.

const LANGUAGE_NAMES: Record<string, string> = { zh: "中文", en: "英语（English）", fr: "法语（français）" };

/** The line naming the interface language the model answers in; keys, ids, field names and values stay as they are. */
export function replyLanguageLine(language: string = interfaceLanguage()): string {
  const name = LANGUAGE_NAMES[language] ?? LANGUAGE_NAMES.en;
  return `界面语言：${name}。默认用${name}回答（用户用其他语言提问时用提问者的语言）；JSON 回答中给用户看的文字（reply、diagnosis、summary、blockers、reason）也用${name}，键名、id、字段名、代码和数值保持原样。`;
}

/** The quick tasks' requests to the model, in the interface language of the moment. */
export const TASK_REQUEST = {
  get diagnose() { return assistantText("taskDiagnose"); },
  get plan() { return assistantText("taskPlan"); },
  get suggest() { return assistantText("taskSuggest"); },
};

export const BASIC_INSTRUCTION = [
  "你是 Ombrelix 电磁场仿真软件内置的工程助手。",
  "规则：",
  "1. 用提问者的语言回答，默认中文。",
  "2. 简洁准确；涉及软件内操作时给出可执行的步骤。",
  "3. 用通俗的话解释静磁场、涡流、谐波、瞬态等场仿真概念。",
  "4. 不确定时直说，绝不编造。",
].join("\n");

export const AGENT_INSTRUCTION = [
  BASIC_INSTRUCTION,
  "",
  "工具规则：",
  "1. 回答当前参数、作业或日志相关问题前，先调用 get_project_context。",
  "2. 产品用法和概念问题调用 search_help。",
  "3. 推荐案例时先调用 search_cases，再调用 propose_case_recommendations，案例 id 只能取自搜索结果。",
  "4. 新建材料，或用命名选择的当前成员新建材料、边界、激励分配时，使用 propose_engineering_operations。选择 id 只说明成员的一次性来源，不会保存在分配中。",
  "5. 修改已有参数用 propose_params_patches；修改网格设置用 propose_mesh_suggestions。一个方案可以调用多个提议工具，前端会合并为一次执行。",
  "6. 用户要求修复、补全、优化或调整时，给出可执行方案，而不是手工步骤。",
  "7. 绝不编造案例、材料、选择的 id 或物理数值；信息缺失时，只问制定方案所需的一个最小问题。",
  "8. 工具返回后，用简短的自然语言总结，最终回答不要包在 JSON 里。",
  "",
  "快捷任务协议（用户消息以下列标记开头时严格遵守）：",
  "[TASK:SETUP_AUDIT]：只读检查，不调用提议工具、不生成方案；依次检查缺失的必填项、引用或数值冲突、失败或结果失真的风险、非阻塞的优化；每条结论引用上下文中的具体证据，把确定的问题与待确认的点分开，最多 6 条；最后给出一个建议的下一步。",
  "[TASK:BUILD_PLAN]：给出一次执行即可应用的最小、安全、可审阅的修改集，不改变物理意图；先读上下文，再用提议工具提交证据支持的每一项修改，即使其他信息缺失；阻塞项单独列出；只有在无法做出任何有效修改时才问一个最小问题；未知量不用零值、典型值或编造值；保持现状不算修改；总结只写目标、修改数量和阻塞项。",
  "[TASK:DIAGNOSE_JOB]：根因来自作业状态、失败原因码和日志，参数只作佐证；没有作业或日志时，标注为求解前就绪性检查；只写主因、直接证据和修复办法，次要问题最多 2 个；安全的修复通过提议工具提交；未分配材料的区域可先分配已有的空气材料。",
].join("\n");

/** The chat's system instruction: the basic one, or the one with the tools, then the language line. */
export const chatInstruction = (withTools: boolean): string => `${withTools ? AGENT_INSTRUCTION : BASIC_INSTRUCTION}\n${replyLanguageLine()}`;

export const PATCH_CONTRACT = [
  "参数补丁契约：{block, id（仅 material 块，材料文本 id）, field, value, reason}。",
  "material 字段：sigma、mu_r、eps_r、Norm_Br、Number_turns、YoungsModulus、PoissonsRatio、rho、Cp、k、alpha、epsilon_rad、m、v；只接受有限数值（mu_r 不接受 B-H 曲线对象）。",
  "solver 字段：frequency.value、linear.algorithm、linear.max_iterations、linear.tolerance、modal_count、time.dt、time.steps。",
  "global 字段：unit、dimension、thickness、nr_sym。",
  '示例：{"block":"material","id":"material-1","field":"sigma","value":5.8e7,"reason":"…"}；{"block":"solver","field":"linear.tolerance","value":1e-8,"reason":"…"}；{"block":"global","field":"thickness","value":10,"reason":"…"}',
].join("\n");

export const OPERATION_CONTRACT = [
  "工程操作契约：",
  "create_material {kind, ref, name, properties {数值}, reason}；",
  "assign_material {kind, selection_id（区域级命名选择）, material_ref 或已有 material_id（文本 id）, reason}；",
  'create_boundary {kind, type "Dirichlet" 或 "Neumann", selection_id, name, value, reason}；',
  'create_source {kind, type "Current" 或 "Heat_Source", selection_id, name, value, 可选 direction 和 num_turns, reason}。',
].join("\n");

const candidatesSection = (candidates: Json | null) =>
  candidates ? `\n\n前端已找到的安全候选修改（除非你对同一对象给出更精确的值，否则保留）：\n${JSON.stringify(candidates)}` : "";

export function planInstruction(contextText: string, candidates: Json | null): string {
  return [
    BASIC_INSTRUCTION,
    replyLanguageLine(),
    "",
    "一键优化方案规则：",
    '1. 回答必须是一个严格的 JSON 对象 {"summary","blockers","operations","patches","mesh"}；纯文本视为失败。',
    "2. 只给上下文直接支持、可立即应用的修改。",
    "3. 过于严格的数值设置必须修正，例如迭代容差 1e-12 改为 linear.tolerance = 1e-8；求解器字段只能取自白名单。",
    "4. 材料库为空时，创建默认材料 Air、Cu-Copper、Al-Aluminum；名称匹配的区域选择直接分配，其余先分配空气，并用阻塞项提示调整铁芯和线圈。",
    "5. 缺失的激励幅值或目标作为阻塞项；不要用零电流或零边界代替。",
    "6. 部分信息缺失不能清空其他修改。",
    "7. hct 的 Temperature 是有效的标量场；显示警告 Can not set attribute Vectors 不是阻塞项。",
    "8. 只有三个列表都为空时，阻塞项才带问题。",
    "9. summary 只写目标。",
    "10. 方案只改配置，从不开始剖分或求解。",
    "",
    OPERATION_CONTRACT,
    PATCH_CONTRACT,
  ].join("\n") + `${candidatesSection(candidates)}\n\n${contextText}`;
}

export function recommendInstruction(candidateList: string): string {
  return [
    BASIC_INSTRUCTION,
    replyLanguageLine(),
    "",
    "案例推荐规则：理解用户的仿真类型和关键诉求；从候选中选出 1 到 3 个最合适的案例，没有合适的就如实说明；简要解释理由。",
    '回答必须是严格的 JSON：{"reply": markdown, "attachments": [{"kind": "case", "caseId", "name", "reason"}]}。',
    "",
    "候选案例：",
    candidateList,
  ].join("\n");
}

export function diagnoseInstruction(contextText: string, candidates: Json | null): string {
  return [
    BASIC_INSTRUCTION,
    replyLanguageLine(),
    "",
    "你是仿真诊断专家。规则：",
    "1. 用通俗的话解释最可能的根因；没有作业或日志时，称为求解前就绪性检查。",
    "2. 把安全的修复写成 operations 和 patches，供用户一次确认；无法执行任何修改时必须给出阻塞项。",
    "3. 已有空气材料且区域选择没有材料时，先分配空气，并说明铁芯和线圈需要调整。",
    "4. 未知的激励幅值或边界目标作为阻塞项。",
    "5. 诊断只写根因、证据和后续步骤，不超过 600 个汉字。",
    "6. id 必须存在于上下文中；选择的当前成员会复制为直接作用域。",
    "7. 日志代码 3221226505、0xC0000409 或 STATUS_STACK_BUFFER_OVERRUN 表示求解器原生崩溃，此时缺失激励或边界只是次要问题。",
    "8. 不要写会自动创建激励或边界并重新求解。",
    "9. hct 的 Temperature 是有效的标量场；显示警告 Can not set attribute Vectors 不是阻塞项。",
    "",
    "失败语义：失败、取消和 degraded 的作业都需要分析；reason_code 是后端归一化的失败代码；degraded 表示名义成功但结果存疑（成功标记回退或 NaN）；材料作用域从不持久引用命名选择。",
    '回答必须是严格的 JSON：{"diagnosis","blockers","operations","patches"}。',
  ].join("\n") + `${candidatesSection(candidates)}\n\n${OPERATION_CONTRACT}\n${PATCH_CONTRACT}\n\n${contextText}`;
}

export function suggestInstruction(contextText: string): string {
  return [
    BASIC_INSTRUCTION,
    replyLanguageLine(),
    "",
    "先说明优化思路，再给出 1 到 3 条材料建议和 1 到 3 条网格建议；不确定时给空列表。",
    '回答必须是严格的 JSON：{"reply","patches","mesh" [{"field","value","reason"}]}，patches 遵守参数补丁契约。',
    "网格字段：global_size、element_order、min_size、max_size、smoothing、curvature_elements。",
    PATCH_CONTRACT,
  ].join("\n") + `\n\n${contextText}`;
}
