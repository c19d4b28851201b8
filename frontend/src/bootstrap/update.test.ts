import { afterEach, describe, expect, it, vi } from "vitest";
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { applyDeltaUpdate, installFullUpdate, parseReleaseNotes, updatePath } from "./update";

// A shell bridge that answers the updater and process plugin commands and
// streams the download events through the command channel.
function installBridge(answers: { check?: unknown; install?: "fail"; events?: unknown[] }) {
  const callbacks = new Map<number, (message: unknown) => void>();
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const invoke = async (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    if (cmd === "plugin:updater|check") {
      if (answers.check instanceof Error) throw answers.check.message;
      return answers.check;
    }
    if (cmd === "plugin:updater|download_and_install") {
      if (answers.install === "fail") throw "signature mismatch";
      const id = Number(String((args?.onEvent as { toJSON(): string }).toJSON()).replace("__CHANNEL__:", ""));
      (answers.events ?? []).forEach((message, index) => callbacks.get(id)?.({ index, message }));
    }
    return null;
  };
  let next = 1;
  const transformCallback = (callback: (message: unknown) => void) => {
    callbacks.set(next, callback);
    return next++;
  };
  vi.stubGlobal("isTauri", true);
  vi.stubGlobal("__TAURI_INTERNALS__", { invoke, transformCallback });
  return calls;
}

const UPDATE = { rid: 7, currentVersion: "1.0.0", version: "1.1.0", rawJson: {} };

describe("full update", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    setInterfaceLanguageSource(() => "zh");
  });

  it("reports the download in percent, then relaunches", async () => {
    const calls = installBridge({
      check: UPDATE,
      events: [{ event: "Started", data: { contentLength: 300 } }, { event: "Progress", data: { chunkLength: 100 } }, { event: "Progress", data: { chunkLength: 250 } }, { event: "Finished" }],
    });
    const progress: number[] = [];
    await installFullUpdate((p) => progress.push(p));
    expect(progress).toEqual([0, 33, 100, 100]);
    expect(calls.map(([cmd]) => cmd)).toEqual(["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"]);
    expect(calls[0][1]).toMatchObject({ headers: [] });
    expect(calls[1][1]).toMatchObject({ rid: 7 });
  });

  it("reports only the start and the end when the size is unknown", async () => {
    installBridge({ check: UPDATE, events: [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 10 } }, { event: "Finished" }] });
    const progress: number[] = [];
    await installFullUpdate((p) => progress.push(p));
    expect(progress).toEqual([0, 100]);
  });

  it.each([
    ["no update", "zh", { check: null }, "没有可用的更新"],
    ["a failed check", "zh", { check: new Error("offline") }, "更新检查失败: offline"],
    ["a failed install", "zh", { check: UPDATE, install: "fail" as const }, "下载安装失败: signature mismatch"],
    ["no update", "en", { check: null }, "No update is available"],
    ["a failed check", "en", { check: new Error("offline") }, "Checking for updates failed: offline"],
    ["a failed install", "fr", { check: UPDATE, install: "fail" as const }, "Le téléchargement et l’installation ont échoué : signature mismatch"],
  ])("fails with the step's text on %s (%s), without relaunching", async (_, language, answers, message) => {
    setInterfaceLanguageSource(() => language);
    const calls = installBridge(answers);
    await expect(installFullUpdate(() => {})).rejects.toThrow(message);
    expect(calls.map(([cmd]) => cmd)).not.toContain("plugin:process|restart");
  });

  it("is unavailable outside the shell", async () => {
    await expect(installFullUpdate(() => {})).rejects.toThrow("desktop updater unavailable");
  });
});

describe("update path and release notes", () => {
  afterEach(() => vi.unstubAllGlobals());
  const base = { current_version: "1.0.0", patch_url: "https://x/p.bin", patch_manifest_url: "https://x/m.json", patch_base_version: "1.0.0", patch_checksum_sha256: "ab".repeat(32) };

  it.each([
    ["everything matches", base, "delta"],
    ["another base version", { ...base, patch_base_version: "0.9.0" }, "full"],
    ["no checksum", { ...base, patch_checksum_sha256: "" }, "full"],
    ["no manifest", { ...base, patch_manifest_url: undefined }, "full"],
    ["no patch", { ...base, patch_url: "" }, "full"],
    ["no current version against an empty base", { ...base, current_version: undefined, patch_base_version: "" }, "delta"],
  ])("%s: %s", (_, info, path) => {
    expect(updatePath(info)).toBe(path);
  });

  it("refuses a delta without its checksum before the shell is asked", async () => {
    const invoke = vi.fn(async () => null);
    vi.stubGlobal("isTauri", true);
    vi.stubGlobal("__TAURI_INTERNALS__", { invoke, transformCallback: () => 0 });
    await expect(applyDeltaUpdate({ ...base, patch_checksum_sha256: undefined })).rejects.toThrow("patch_checksum_sha256");
    expect(invoke).not.toHaveBeenCalled();
    await applyDeltaUpdate(base);
    expect(invoke).toHaveBeenCalledWith("apply_file_delta", { patchUrl: base.patch_url, manifestUrl: base.patch_manifest_url, expectedBaseVersion: "1.0.0", patchSha256: base.patch_checksum_sha256 });
  });

  it.each([
    ["an empty text", "", []],
    ["two titled sections on one line", "新增功能：支持涡流 体验改进: 更快的网格", [
      { title: "新增功能", items: ["支持涡流"] },
      { title: "体验改进", items: ["更快的网格"] },
    ]],
    ["text before the first marker", "总览\n新增功能：\n- A\n- B\n问题修复 ：\n• C", [
      { items: ["总览"] },
      { title: "新增功能", items: ["A", "B"] },
      { title: "问题修复", items: ["C"] },
    ]],
    ["title lines without colons", "- intro\n新增功能\n* one\n\n体验改进\n问题修复\n  - two  ", [
      { items: ["intro"] },
      { title: "新增功能", items: ["one"] },
      { title: "问题修复", items: ["two"] },
    ]],
  ])("%s", (_, text, sections) => {
    expect(parseReleaseNotes(text)).toEqual(sections);
  });
});
