// The desktop shell's page interface: the marker flag, the command bridge and
// the window operations. Outside the shell every operation here does nothing.

/** The shell's page script injects these globals before the page runs. */
interface ShellGlobals {
  isTauri?: boolean;
  __TAURI_INTERNALS__?: {
    invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
    transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  };
}

function shellGlobals(): ShellGlobals {
  return globalThis as unknown as ShellGlobals;
}

/** True when the page runs inside the desktop shell. */
export function inShell(): boolean {
  return shellGlobals().isTauri === true;
}

/** Calls a native command (or plugin operation) of the shell; rejects with its error text. */
export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = shellGlobals().__TAURI_INTERNALS__;
  if (!bridge) return Promise.reject(new Error("desktop bridge unavailable"));
  // The shell rejects with a plain error text: hand callers an Error carrying it.
  return (bridge.invoke(command, args) as Promise<T>).catch((error: unknown) => {
    throw error instanceof Error ? error : new Error(typeof error === "string" ? error : JSON.stringify(error));
  });
}

/**
 * A channel through which a command streams its events back to the page (the
 * updater's download progress). Pass it as a command argument.
 */
export function commandChannel<T>(listener: (message: T) => void): { toJSON(): string } {
  const bridge = shellGlobals().__TAURI_INTERNALS__;
  if (!bridge) throw new Error("desktop bridge unavailable");
  // The shell numbers each message ({index, message}); plain messages pass as they come.
  const id = bridge.transformCallback((raw) => {
    const numbered = raw !== null && typeof raw === "object" && "index" in raw && "message" in raw;
    listener((numbered ? (raw as { message: T }).message : raw) as T);
  });
  return { toJSON: () => `__CHANNEL__:${id}` };
}

export interface WindowState {
  focused: boolean;
  maximized: boolean;
}

function windowOp(op: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!inShell()) return Promise.resolve(undefined);
  return invokeCommand(`plugin:window|${op}`, { label: "main", ...args }).catch((error) => {
    console.warn(`window ${op} failed:`, error);
  });
}

export const minimizeWindow = () => windowOp("minimize");
export const toggleMaximizeWindow = () => windowOp("toggle_maximize");
export const closeWindow = () => windowOp("close");
export const startWindowDrag = () => windowOp("start_dragging");

/**
 * Reports {focused, maximized} at once and on every focus change and resize.
 * Returns an unsubscribe function; outside the shell it reports nothing.
 */
export function watchWindowState(listener: (state: WindowState) => void): () => void {
  if (!inShell()) return () => {};
  let active = true;
  let focused = typeof document !== "undefined" ? document.hasFocus() : true;
  const report = async () => {
    let maximized = false;
    try {
      maximized = Boolean(await invokeCommand("plugin:window|is_maximized", { label: "main" }));
    } catch {
      maximized = false;
    }
    if (active) listener({ focused, maximized });
  };
  const onFocus = () => {
    focused = true;
    void report();
  };
  const onBlur = () => {
    focused = false;
    void report();
  };
  const onResize = () => void report();
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  window.addEventListener("resize", onResize);
  void report();
  return () => {
    active = false;
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    window.removeEventListener("resize", onResize);
  };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const PROJECT_FILTER: DialogFilter[] = [{ name: "Ombrelix project", extensions: ["zip"] }];
export const CASE_FILTER: DialogFilter[] = [{ name: "Ombrelix case candidate", extensions: ["zip"] }];
export const IMAGE_FILTER: DialogFilter[] = [{ name: "Image", extensions: ["png", "jpg", "jpeg", "webp"] }];

/** The native save dialog; resolves to the chosen path or null. */
export async function saveDialog(defaultPath: string, filters: DialogFilter[] = PROJECT_FILTER): Promise<string | null> {
  const path = await invokeCommand<string | null>("plugin:dialog|save", { options: { defaultPath, filters } });
  return typeof path === "string" && path ? path : null;
}

/** The native open dialog for one file; resolves to its path or null. */
export async function openDialog(filters: DialogFilter[] = PROJECT_FILTER): Promise<string | null> {
  const path = await invokeCommand<string | string[] | null>("plugin:dialog|open", { options: { multiple: false, filters } });
  const first = Array.isArray(path) ? path[0] : path;
  return typeof first === "string" && first ? first : null;
}

/** The native open dialog for several files; resolves to their paths (none when cancelled). */
export async function openFilesDialog(filters: DialogFilter[]): Promise<string[]> {
  const path = await invokeCommand<string | string[] | null>("plugin:dialog|open", { options: { multiple: true, filters } });
  return (Array.isArray(path) ? path : path ? [path] : []).filter((p): p is string => typeof p === "string" && p.length > 0);
}

interface LeaveHook {
  __KOR_SHELL_LEAVE__?: () => Promise<boolean>;
}

/**
 * The leave path the shell runs when the window is asked to close from
 * outside the page (the window manager): the same one as the title bar's
 * close button. Pass null to remove it.
 */
export function setShellLeavePath(leave: (() => Promise<boolean>) | null): void {
  const hook = globalThis as unknown as LeaveHook;
  if (leave) hook.__KOR_SHELL_LEAVE__ = leave;
  else delete hook.__KOR_SHELL_LEAVE__;
}
