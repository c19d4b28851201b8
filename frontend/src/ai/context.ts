// The bounded project context text and its manifest: what the consent asks
// about and what the instructions carry.
type Json = any;

export interface ContextData {
  job?: { status?: string; reason_code?: string; error?: string; degraded?: boolean } | null;
  params?: Json;
  resultControl?: Json;
  selections?: Json;
  geometry?: Json;
  lastLogLines?: string[];
  mesh_binding?: Json;
}

export type ManifestKind = "job" | "params" | "selections" | "geometry" | "log" | "result_control";
export interface ManifestEntry {
  kind: ManifestKind;
  bytes: number;
  truncated: boolean;
}

export const PARAMS_LIMIT = 24_576;
export const SECTION_LIMIT = 4_000;
export const LOG_LINES = 200;
export const TRUNCATED_LINE = "…（已截断）";

const encoder = new TextEncoder();
const decoder = new TextDecoder();
export const utf8Bytes = (text: string) => encoder.encode(text).length;

/** The text cut at `limit` UTF-8 bytes (a split character dropped), and whether it was cut. */
export function cutUtf8(text: string, limit: number): { text: string; truncated: boolean } {
  const bytes = encoder.encode(text);
  if (bytes.length <= limit) return { text, truncated: false };
  return { text: decoder.decode(bytes.slice(0, limit)).replace(/\uFFFD$/, ""), truncated: true };
}

/** The context sections in order, each only when its data exists, with their manifest. */
export function buildContext(data: ContextData | null | undefined): { contextText: string; manifest: ManifestEntry[] } {
  const sections: string[] = [];
  const manifest: ManifestEntry[] = [];
  const add = (kind: ManifestKind, title: string, body: string, limit: number, fence: string | null) => {
    const cut = cutUtf8(body, limit);
    manifest.push({ kind, bytes: utf8Bytes(body), truncated: cut.truncated });
    const inner = fence === null ? cut.text : `\`\`\`${fence}\n${cut.text}\n\`\`\``;
    sections.push(`${title}\n${inner}${cut.truncated ? `\n${TRUNCATED_LINE}` : ""}`);
  };
  if (!data) return { contextText: "", manifest };
  const job = data.job;
  if (job) {
    const lines = [
      job.status ? `作业状态: ${job.status}` : "",
      job.reason_code ? `失败原因码: ${job.reason_code}` : "",
      job.error ? `错误信息: ${job.error}` : "",
      job.degraded ? "结果已标记为 degraded（存疑）" : "",
    ].filter(Boolean);
    if (lines.length) add("job", "## 作业状态", lines.join("\n"), Number.MAX_SAFE_INTEGER, null);
  }
  if (data.params !== undefined && data.params !== null) add("params", "## 项目参数 (params.json)", JSON.stringify(data.params), PARAMS_LIMIT, "json");
  if (data.selections !== undefined && data.selections !== null) add("selections", "## 命名几何区域 (selections.json)", JSON.stringify(data.selections), SECTION_LIMIT, "json");
  if (data.geometry !== undefined && data.geometry !== null) add("geometry", "## 几何实体摘要", JSON.stringify(data.geometry), SECTION_LIMIT, "json");
  if (Array.isArray(data.lastLogLines) && data.lastLogLines.length) add("log", "## 求解日志（尾部）", data.lastLogLines.slice(-LOG_LINES).join("\n"), SECTION_LIMIT, "");
  if (data.resultControl !== undefined && data.resultControl !== null) add("result_control", "## 结果控制 (result_control.json)", JSON.stringify(data.resultControl), SECTION_LIMIT, "json");
  return { contextText: sections.join("\n\n"), manifest };
}

