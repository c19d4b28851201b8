// The full installer update through the shell's updater and process plugins.
// Both plugin modules are loaded here on first use, so that neither is part of
// the main module; each failure names its step.
import { localText, type LocalTextName } from "../i18n/localTexts";
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { inShell, invokeCommand } from "./shell";

export type ProgressCallback = (percent: number) => void;

const loadUpdater = () => import("./updater/index");
const loadProcess = () => import("./process/index");

// Each step's failure text (in the local tables); the plugin's own message follows it.
const failure = (name: LocalTextName<"update">) => localText(interfaceLanguage(), "update", name);

async function step<T>(name: LocalTextName<"update">, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    throw new Error(failure(name) + (error instanceof Error ? error.message : String(error)));
  }
}

/** Checks, downloads and installs the signed package, reporting 0 to 100, then relaunches the program. */
export async function installFullUpdate(onProgress: ProgressCallback): Promise<void> {
  if (!inShell()) throw new Error("desktop updater unavailable");
  const updater = await step("updater", loadUpdater);
  const process = await step("process", loadProcess);
  const update = await step("check", () => updater.check());
  if (!update) throw new Error(failure("none"));
  let total = 0;
  let count = 0;
  await step("install", () =>
    update.downloadAndInstall((event) => {
      if (event.event === "Started") {
        total = event.data.contentLength ?? 0;
        count = 0;
        onProgress(0);
      } else if (event.event === "Progress") {
        count += event.data.chunkLength;
        if (total > 0) onProgress(Math.min(Math.round((count / total) * 100), 100));
      } else {
        onProgress(100);
      }
    }),
  );
  await process.relaunch();
}

/** The update information of the backend's check route. */
export interface UpdateInfo {
  update_available?: boolean;
  current_version?: string;
  latest_version?: string;
  force_update?: boolean;
  changelog?: string;
  download_url?: string;
  checksum_sha256?: string;
  patch_url?: string;
  patch_manifest_url?: string;
  patch_base_version?: string;
  patch_checksum_sha256?: string;
  patch_size?: string;
  error?: string;
}

/** The backend's answer when no update channel is configured: a state, not a failure. */
export const NO_UPDATE_CHANNEL = "Cloud not configured";

/** Whether the check found no channel to ask (not an error to show in red). */
export const noUpdateChannel = (info: UpdateInfo | null | undefined): boolean => info?.error === NO_UPDATE_CHANNEL;

const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/**
 * The delta path needs the patch, its manifest, a base version equal to the
 * running one and the patch's SHA-256; anything less takes the full installer.
 */
export function updatePath(info: UpdateInfo): "delta" | "full" {
  const delta =
    filled(info.patch_url) && filled(info.patch_manifest_url) && (info.patch_base_version ?? "") === (info.current_version ?? "") && filled(info.patch_checksum_sha256);
  return delta ? "delta" : "full";
}

/** Hands the delta package to the shell, which verifies it, replaces the changed files and restarts. */
export async function applyDeltaUpdate(info: UpdateInfo): Promise<void> {
  // An unverifiable patch is never handed on.
  if (!filled(info.patch_checksum_sha256)) throw new Error("delta update without patch_checksum_sha256 refused");
  if (!filled(info.patch_url) || !filled(info.patch_manifest_url)) throw new Error("delta update without patch or manifest address refused");
  await invokeCommand("apply_file_delta", {
    patchUrl: info.patch_url,
    manifestUrl: info.patch_manifest_url,
    expectedBaseVersion: info.patch_base_version ?? "",
    patchSha256: info.patch_checksum_sha256,
  });
}

export interface ReleaseNotesSection {
  title?: string;
  items: string[];
}

export const RELEASE_NOTE_TITLES = ["新增功能", "体验改进", "问题修复"] as const;

function noteItems(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim().replace(/^[-*•]\s*/, "").trim())
    .filter(Boolean);
}

/** Release notes as sections: split at "title:" markers, else line by line at title lines. */
export function parseReleaseNotes(text: string | null | undefined): ReleaseNotesSection[] {
  if (!text || !text.trim()) return [];
  const marker = new RegExp(`(${RELEASE_NOTE_TITLES.join("|")})[ \\t\\u3000]*[:：]`, "g");
  const sections: ReleaseNotesSection[] = [];
  const matches = [...text.matchAll(marker)];
  if (matches.length > 0) {
    sections.push({ items: noteItems(text.slice(0, matches[0].index)) });
    matches.forEach((m, i) => {
      const start = m.index! + m[0].length;
      const end = i + 1 < matches.length ? matches[i + 1].index! : text.length;
      sections.push({ title: m[1], items: noteItems(text.slice(start, end)) });
    });
  } else {
    let current: ReleaseNotesSection | null = null;
    for (const line of text.split(/\r?\n/)) {
      const trimmed = line.trim();
      if ((RELEASE_NOTE_TITLES as readonly string[]).includes(trimmed)) {
        current = { title: trimmed, items: [] };
        sections.push(current);
        continue;
      }
      const items = noteItems(line);
      if (!items.length) continue;
      if (!current) {
        current = { items: [] };
        sections.push(current);
      }
      current.items.push(...items);
    }
  }
  return sections.filter((s) => s.items.length > 0);
}
