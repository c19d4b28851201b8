// The function tools offered to the model and their executor. Every
// proposal tool only validates and dry-runs: nothing is written before the
// user accepts the plan in the panel.
import { planMessage } from "./assistantTexts";
import { buildContext, formatCaseList, formatHelpHits, searchCases, searchHelp, type CaseCandidate, type ContextData } from "./instructions";
import {
  applyOperations,
  applyPatches,
  noEffects,
  validMesh,
  validOperations,
  validPatches,
  type CaseCard,
  type PlanBinding,
  type SelectionCatalog,
  type ToolEffects,
} from "./plans";

type Json = any;

const NOTE = "以上仅为提议，用户确认前不会写入工程。";

const operationItem = {
  type: "object",
  additionalProperties: false,
  properties: {
    kind: { type: "string", enum: ["create_material", "assign_material", "create_boundary", "create_source"] },
    ref: { type: "string" },
    name: { type: "string" },
    properties: { type: "object", additionalProperties: { type: "number" } },
    selection_id: { type: "string" },
    material_ref: { type: "string" },
    material_id: { type: "string" },
    type: { type: "string", enum: ["Dirichlet", "Neumann", "Current", "Heat_Source"] },
    value: { type: ["number", "string"] },
    direction: { type: "number" },
    num_turns: { type: "number" },
    reason: { type: "string" },
  },
  required: ["kind", "reason"],
};
const patchItem = {
  type: "object",
  additionalProperties: false,
  properties: {
    block: { type: "string", enum: ["material", "solver", "global"] },
    id: { type: "string" },
    field: { type: "string" },
    value: { type: ["number", "string", "boolean"] },
    reason: { type: "string" },
  },
  required: ["block", "field", "value", "reason"],
};
const meshItem = {
  type: "object",
  additionalProperties: false,
  properties: { field: { type: "string" }, value: { type: "number" }, reason: { type: "string" } },
  required: ["field", "value", "reason"],
};
const caseItem = {
  type: "object",
  additionalProperties: false,
  properties: { caseId: { type: "string" }, name: { type: "string" }, reason: { type: "string" } },
  required: ["caseId", "name", "reason"],
};
const fn = (name: string, description: string, properties: Json, required: string[]) => ({
  type: "function",
  function: { name, description, parameters: { type: "object", additionalProperties: false, properties, required } },
});

export const TOOLS = [
  fn(
    "propose_engineering_change_plan",
    "提交一个完整的工程修改方案，至少包含一项有效修改；用户确认后才执行。",
    {
      summary: { type: "string" },
      blockers: { type: "array", items: { type: "string" } },
      operations: { type: "array", items: operationItem },
      patches: { type: "array", items: patchItem },
      mesh: { type: "array", items: meshItem },
    },
    ["summary", "blockers", "operations", "patches", "mesh"],
  ),
  fn("propose_engineering_operations", "基于命名选择提出 CAD 绑定的工程操作（新建材料、分配材料、边界、激励）；绝不猜测 id 或数值。", { operations: { type: "array", items: operationItem } }, ["operations"]),
  fn("get_project_context", "在修改或诊断之前读取当前工程上下文。", {}, []),
  fn("search_help", "检索内置帮助。", { query: { type: "string" }, top_k: { type: "integer", minimum: 1, maximum: 5 } }, ["query"]),
  fn("search_cases", "检索案例库。", { query: { type: "string" }, top_k: { type: "integer", minimum: 1, maximum: 8 } }, ["query"]),
  fn("propose_params_patches", "修改材料、求解器或全局参数；分配请通过工程操作。", { patches: { type: "array", items: patchItem } }, ["patches"]),
  fn("propose_mesh_suggestions", "修改数值网格设置；确认后才填入。", { mesh: { type: "array", items: meshItem } }, ["mesh"]),
  fn("propose_case_recommendations", "显示案例卡片；案例 id 只能取自 search_cases。", { cases: { type: "array", items: caseItem } }, ["cases"]),
];

export interface ToolContext {
  projectContext: { projectId: string; data?: ContextData } | null;
  contextAllowed: boolean;
  signal?: AbortSignal;
  listCases: (signal?: AbortSignal) => Promise<CaseCandidate[]>;
  selectionCatalog?: SelectionCatalog | null;
  meshBinding?: PlanBinding | null;
}

export interface ToolResult {
  content: string;
  effects: ToolEffects;
}

const out = (body: Json, effects: ToolEffects = noEffects()): ToolResult => ({ content: JSON.stringify(body), effects });
const failure = (error: string, extra: Json = {}) => out({ ok: false, error, ...extra });
const clamp = (value: unknown, fallback: number, max: number) => {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.round(value) : fallback;
  return Math.min(Math.max(n, 1), max);
};

const CONSENT_NEEDED = "需要用户同意上传项目上下文，并先调用 get_project_context";

export async function runTool(name: string, argumentsText: string, ctx: ToolContext): Promise<ToolResult> {
  let args: Json = {};
  try {
    const parsed = JSON.parse(argumentsText || "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) args = parsed;
  } catch {
    args = {};
  }
  const params = ctx.projectContext?.data?.params;
  const catalog = ctx.selectionCatalog ?? (ctx.projectContext?.data?.selections as SelectionCatalog | undefined) ?? null;
  const binding = ctx.meshBinding ?? (ctx.projectContext?.data?.mesh_binding as PlanBinding | undefined) ?? null;
  const content = () => ({ params, resultControl: { schema_version: 2 } });

  const proposeOperations = (list: unknown): ToolResult => {
    if (!ctx.contextAllowed || !params) return failure(CONSENT_NEEDED);
    const operations = validOperations(list);
    if (!operations.length) return failure("无有效工程操作");
    const dry = applyOperations(content(), operations, catalog, binding);
    if (dry.error) return failure(dry.error, { operations: [] });
    return out({ ok: true, operations, note: NOTE }, { ...noEffects(), operations });
  };
  const proposePatches = (list: unknown): ToolResult => {
    if (!ctx.contextAllowed) return failure(CONSENT_NEEDED);
    const patches = validPatches(list);
    if (!patches.length) return failure("无有效 patch（检查 block/field/value/reason）");
    if (!params) return failure("无项目参数可预览；请先 get_project_context");
    const preview = applyPatches(content(), patches, binding);
    if (preview.error) {
      const bad = preview.changes[preview.changes.length - 1];
      return failure(preview.error, { patch: bad?.patch, note: NOTE });
    }
    const rows = preview.changes.map((c) => ({ block: c.patch.block, id: c.patch.id, field: c.patch.field, oldValue: c.oldValue, newValue: c.newValue, error: c.error, reason: c.patch.reason }));
    return out({ ok: true, preview: rows, note: NOTE }, { ...noEffects(), patches: preview.changes });
  };
  const proposeMesh = (list: unknown): ToolResult => {
    const mesh = validMesh(list);
    if (!mesh.length) return failure("无有效 mesh 建议");
    return out({ ok: true, mesh, note: NOTE }, { ...noEffects(), mesh });
  };

  switch (name) {
    case "get_project_context": {
      if (!ctx.projectContext) return failure("当前无打开的工程（请在项目详情页使用）");
      if (!ctx.contextAllowed) return out({ ok: false, error: "用户尚未同意上传工程上下文；请先给出通用回答，或请用户在面板中同意后再试。" });
      const built = buildContext(ctx.projectContext.data);
      return out({ ok: true, manifest: built.manifest, context: built.contextText });
    }
    case "search_help": {
      const hits = searchHelp(String(args.query ?? ""), clamp(args.top_k, 3, 5));
      return out({ ok: true, hits, formatted: formatHelpHits(hits) });
    }
    case "search_cases": {
      const cases = await ctx.listCases(ctx.signal);
      const hits = searchCases(String(args.query ?? ""), cases, clamp(args.top_k, 5, 8));
      const candidates = hits.map((c) => ({ case_id: c.case_id, name: c.name, description: c.description ?? "", category: c.category ?? "", tags: c.tags ?? [] }));
      return out({ ok: true, candidates, formatted: formatCaseList(hits) });
    }
    case "propose_engineering_operations":
      return proposeOperations(args.operations);
    case "propose_params_patches":
      return proposePatches(args.patches);
    case "propose_mesh_suggestions":
      return proposeMesh(args.mesh);
    case "propose_case_recommendations": {
      const items = (Array.isArray(args.cases) ? args.cases : []).filter((c: Json) => typeof c?.caseId === "string" && typeof c?.name === "string" && typeof c?.reason === "string");
      if (!items.length) return failure("无有效案例推荐");
      const known = new Set((await ctx.listCases(ctx.signal)).map((c) => c.case_id));
      const shown: CaseCard[] = items.filter((c: Json) => known.has(c.caseId)).map((c: Json) => ({ kind: "case", caseId: c.caseId, name: c.name, reason: c.reason }));
      const dropped = items.filter((c: Json) => !known.has(c.caseId)).map((c: Json) => c.caseId);
      return out({ ok: true, shown: shown.length, dropped, note: NOTE }, { ...noEffects(), attachments: shown });
    }
    case "propose_engineering_change_plan": {
      if (!ctx.contextAllowed || !params) return failure(CONSENT_NEEDED);
      const summary = typeof args.summary === "string" ? args.summary.trim() : "";
      if (!summary) return failure(planMessage("noSummary"));
      const blockers: string[] = (Array.isArray(args.blockers) ? args.blockers : []).filter((b: unknown): b is string => typeof b === "string" && b.trim() !== "");
      const hasOps = Array.isArray(args.operations) && args.operations.length > 0;
      const hasPatches = Array.isArray(args.patches) && args.patches.length > 0;
      const hasMesh = Array.isArray(args.mesh) && args.mesh.length > 0;
      if (!hasOps && !hasPatches && !hasMesh) return failure(planMessage("nothingSafe"));
      const effects = noEffects();
      const take = (tool: string, given: unknown[], valid: number, result: ToolResult, pick: (e: ToolEffects) => void) => {
        const body = JSON.parse(result.content);
        if (!body.ok) return blockers.push(`${tool} 未纳入：${body.error}`);
        if (valid < given.length) return blockers.push(`${tool} 未纳入：${given.length - valid} 项无效`);
        pick(result.effects);
      };
      if (hasOps) take("propose_engineering_operations", args.operations, validOperations(args.operations).length, proposeOperations(args.operations), (e) => (effects.operations = e.operations));
      if (hasPatches) take("propose_params_patches", args.patches, validPatches(args.patches).length, proposePatches(args.patches), (e) => (effects.patches = e.patches));
      if (hasMesh) take("propose_mesh_suggestions", args.mesh, validMesh(args.mesh).length, proposeMesh(args.mesh), (e) => (effects.mesh = e.mesh));
      const counts = { operations: effects.operations.length, patches: effects.patches.length, mesh: effects.mesh.length };
      if (!counts.operations && !counts.patches && !counts.mesh) return out({ ok: false, error: planMessage("nothingSafe"), summary, blockers });
      return out({ ok: true, summary, blockers, counts, note: NOTE }, effects);
    }
    default:
      return failure(`未知工具 ${name}`);
  }
}
