// The programs a run needs that the backend found missing at start, as its
// health dependencies and system information name them.

/** A missing program: its dependency name, the backend's reason and where it was looked for. */
export interface MissingTool {
  name: string;
  message?: string;
  path?: string;
}

/** The health dependencies of the programs a run needs (the mesher is gmsh or netgen). */
const RUN_TOOLS = ["solver", "postprocess", "cad_inspector", "formwright", "mesher"] as const;

type Dependency = { ok?: boolean; path?: string; message?: string } | undefined;

/** The run tools of the health dependencies that are not ok, in a fixed order. */
export function missingRunTools(deps: Readonly<Record<string, Dependency>> | null | undefined): MissingTool[] {
  if (!deps) return [];
  return RUN_TOOLS.flatMap((name) => {
    const dep = deps[name];
    return dep && dep.ok === false ? [{ name, message: dep.message, path: dep.path }] : [];
  });
}

/** The system information's list, with malformed entries left out. */
export function systemMissingTools(system: unknown): MissingTool[] {
  const list = (system as { missing_tools?: unknown } | null)?.missing_tools;
  if (!Array.isArray(list)) return [];
  return list.filter((t): t is MissingTool => typeof t?.name === "string");
}

/** "<reason> (<where it was looked for>)", or the reason alone when nothing was configured. */
export function missingToolText(tool: MissingTool): string {
  const reason = tool.message || `${tool.name} not found`;
  return tool.path ? `${reason} (${tool.path})` : reason;
}
