// The settings pages of the machine: paths and the mesher, storage, the AI
// relay and About. Each loads on its own and shows its own failure.
import { observer } from "mobx-react-lite";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { errorText, isCancelled } from "../api/client";
import { clearStorageCache, getAIConfig, getMesherStatus, getStorageUsage, getSystemInfo, setMesherDriver, type AIConfig } from "../api/routes";
import { invokeCommand } from "../bootstrap/shell";
import { missingToolText, systemMissingTools } from "../bootstrap/tools";
import { noUpdateChannel } from "../bootstrap/update";
import { useT } from "../i18n/useT";
import { Button, cx, Icon, ProgressBar, Spinner, Switch, TextInput } from "../kit/controls";
import { ConfirmDialog } from "../kit/Modal";
import { appStore } from "../stores/appStore";
import { useUpdateInstall } from "./useUpdateInstall";

type Json = Record<string, any>;

function Card({ title, subtitle, actions, children, testId }: { title: ReactNode; subtitle?: ReactNode; actions?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <section className="kor-card p-5" data-testid={testId}>
      <div className="mb-4 flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="text-base font-semibold text-ink">{title}</h2>
          {subtitle && <p className="text-xs text-ink-dim">{subtitle}</p>}
        </div>
        {actions}
      </div>
      {children}
    </section>
  );
}

function LoadFailure({ text, retry, retryLabel, testId }: { text: string; retry?: () => void; retryLabel?: string; testId: string }) {
  return (
    <div role="alert" data-testid={testId} className="flex items-center gap-3 rounded-kor border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">
      <Icon name="error" className="!text-[18px]" />
      <span className="flex-1">{text}</span>
      {retry && (
        <Button size="sm" onClick={retry}>
          {retryLabel}
        </Button>
      )}
    </div>
  );
}

// Paths

interface PathSettings {
  projects_root: string;
  scratch_dir: string;
  materials_dir: string;
  trash_dir: string;
}
const EMPTY_PATHS: PathSettings = { projects_root: "", scratch_dir: "", materials_dir: "", trash_dir: "" };

interface MesherCandidate {
  driver: string;
  path: string;
  available: boolean;
  active: boolean;
}
interface MesherStatus {
  active?: { driver?: string; path?: string };
  candidates?: MesherCandidate[];
}
const DEFAULT_CANDIDATES: MesherCandidate[] = [
  { driver: "gmsh-file", path: "", available: true, active: true },
  { driver: "netgen-file", path: "", available: true, active: false },
];

export const PathsPage = observer(function PathsPage() {
  const t = useT();
  const [paths, setPaths] = useState<PathSettings>(EMPTY_PATHS);
  const [saved, setSaved] = useState<PathSettings>(EMPTY_PATHS);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [mesher, setMesher] = useState<MesherStatus | null>(null);
  const [driver, setDriver] = useState("");
  const [mesherPath, setMesherPath] = useState("");
  const [applying, setApplying] = useState(false);
  const [mesherError, setMesherError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const controller = new AbortController();
    invokeCommand<PathSettings>("get_path_settings")
      .then((answer) => {
        if (!live) return;
        const next = { ...EMPTY_PATHS, ...answer };
        setPaths(next);
        setSaved(next);
      })
      .catch((error) => console.warn("get_path_settings failed:", error))
      .finally(() => live && setLoading(false));
    void appStore.ui.checkHealth();
    getMesherStatus(controller.signal)
      .then((status: MesherStatus) => {
        if (!live) return;
        setMesher(status);
        setDriver(status?.active?.driver ?? "");
      })
      .catch(() => {});
    return () => {
      live = false;
      controller.abort();
    };
  }, []);

  const change = async (key: keyof PathSettings) => {
    try {
      const chosen = await invokeCommand<string | string[] | null>("plugin:dialog|open", { options: { directory: true, multiple: false, defaultPath: paths[key] || undefined } });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (typeof path === "string" && path) {
        setPaths((p) => ({ ...p, [key]: path }));
        setNotice(null);
      }
    } catch (error) {
      console.warn("folder picker failed:", error);
    }
  };

  const dirty = paths.projects_root !== saved.projects_root || paths.scratch_dir !== saved.scratch_dir || paths.trash_dir !== saved.trash_dir;
  const save = async () => {
    setSaving(true);
    try {
      const answer = await invokeCommand<{ needs_restart?: boolean }>("save_path_settings", { settings: paths });
      setSaved(paths);
      setNotice(t(answer?.needs_restart ? "settings.paths.restartHint" : "settings.paths.saved"));
    } catch (error) {
      console.warn("save_path_settings failed:", error);
    } finally {
      setSaving(false);
    }
  };

  const candidates = mesher?.candidates?.length ? mesher.candidates : DEFAULT_CANDIDATES;
  const driverOptions = ["gmsh-file", "netgen-file"].map((name) => {
    const c = candidates.find((x) => x.driver === name);
    const base = name === "gmsh-file" ? "Gmsh" : "Netgen";
    const available = c?.available === true;
    return { value: name, label: available ? `${base} (${name})` : `${base} (${t("projectDetail.properties.mesherDriverUnavailable")})`, disabled: !available && driver !== name };
  });
  const apply = async () => {
    setApplying(true);
    setMesherError(null);
    try {
      const status: MesherStatus = await setMesherDriver(driver, mesherPath.trim() || undefined);
      setMesher(status);
      setDriver(status?.active?.driver ?? driver);
      setMesherPath("");
      void appStore.ui.checkHealth();
    } catch (error) {
      setMesherError(t("projectDetail.properties.mesherDriverSwitchFailed", { message: errorText(error) || t("common.error") }));
    } finally {
      setApplying(false);
    }
  };

  const rows: { key: keyof PathSettings; icon: string; label: string; desc: string; fixed?: boolean }[] = [
    { key: "projects_root", icon: "folder", label: "settings.paths.projectStorage", desc: "settings.paths.projectStorageDesc" },
    { key: "scratch_dir", icon: "bolt", label: "settings.paths.scratch", desc: "settings.paths.scratchDesc" },
    { key: "materials_dir", icon: "science", label: "settings.paths.materials", desc: "settings.paths.materialsDesc", fixed: true },
    { key: "trash_dir", icon: "delete", label: "settings.paths.trash", desc: "settings.paths.trashDesc" },
  ];

  return (
    <div className="flex flex-col gap-4" data-testid="settings-paths">
      <Card title={t("settings.nav.paths")}>
        {loading ? (
          <p className="text-sm text-ink-dim">{t("settings.paths.loading")}</p>
        ) : (
          <div className="flex flex-col divide-y divide-line">
            {rows.map((row) => (
              <div key={row.key} className="flex items-center gap-3 py-3" data-testid={`path-${row.key}`}>
                <Icon name={row.icon} className="text-primary" />
                <div className="min-w-0 flex-1">
                  <div className="text-sm font-medium text-ink">{t(row.label)}</div>
                  <div className="text-xs text-ink-dim">{t(row.desc)}</div>
                  <div className="mt-1 truncate font-mono text-xs text-ink" title={paths[row.key]}>
                    {paths[row.key] || "--"}
                  </div>
                </div>
                {!row.fixed && (
                  <Button size="sm" onClick={() => void change(row.key)}>
                    {t("settings.paths.change")}
                  </Button>
                )}
              </div>
            ))}
          </div>
        )}
        <div className="mt-3 flex items-center justify-end gap-2">
          {notice && <span className="mr-auto text-xs text-success">{notice}</span>}
          <Button
            disabled={!dirty || saving}
            onClick={() => {
              setPaths(saved);
              setNotice(null);
            }}
          >
            {t("common.cancel")}
          </Button>
          <Button variant="primary" disabled={!dirty || saving} onClick={() => void save()} data-testid="paths-save">
            {saving ? t("settings.paths.saving") : t("common.saveChanges")}
          </Button>
        </div>
      </Card>
      <Card title={t("settings.paths.mesherStatus")} subtitle={t("settings.paths.mesherReadonlyHint")} testId="mesher-card">
        <div className="grid grid-cols-[1fr_1.5fr_auto] items-end gap-3">
          <label className="flex flex-col gap-1">
            <span className="text-xs text-ink-dim">{t("settings.paths.mesherDriver")}</span>
            <select
              value={driver}
              onChange={(e) => setDriver(e.target.value)}
              data-testid="mesher-driver"
              className="kor-focus-ring h-control rounded-kor border border-line bg-inset px-2 text-sm text-ink"
            >
              {!driver && <option value="" />}
              {driverOptions.map((o) => (
                <option key={o.value} value={o.value} disabled={o.disabled}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
          <label className="flex flex-col gap-1">
            <span className="text-xs text-ink-dim">{t("settings.paths.mesherPath")}</span>
            <TextInput value={mesherPath} placeholder={mesher?.active?.path ?? ""} onChange={(e) => setMesherPath(e.target.value)} />
          </label>
          <Button onClick={() => void apply()} disabled={applying || !driver}>
            {t("projectDetail.properties.mesherDriverApply")}
          </Button>
        </div>
        <p className="mt-2 text-xs text-ink-faint">{t("projectDetail.properties.mesherDriverPathHelp")}</p>
        {mesherError && (
          <p role="alert" className="mt-2 text-xs text-danger">
            {mesherError}
          </p>
        )}
      </Card>
    </div>
  );
});

// Storage

/** n B below 1024, else KB, MB or GB with one decimal (1024 based). */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) return `${Math.max(0, Math.round(bytes || 0))} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

/** Bar length in percent: bytes over the largest section (at least 1), at least 4 % for a non-empty section. */
export function storageBarPercent(bytes: number, largest: number): number {
  const share = (bytes / Math.max(largest, 1)) * 100;
  return bytes > 0 ? Math.max(4, share) : 0;
}

const SECTIONS = ["projects", "jobs", "blobs", "cache"] as const;

export const StoragePage = observer(function StoragePage() {
  const t = useT();
  const [usage, setUsage] = useState<Json | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [notice, setNotice] = useState<{ tone: "ok" | "bad"; text: string } | null>(null);

  const load = useCallback((signal?: AbortSignal) => {
    setLoading(true);
    setFailed(false);
    getStorageUsage(signal)
      .then((answer) => {
        setUsage(answer);
        setLoading(false);
      })
      .catch((error) => {
        if (isCancelled(error)) return;
        setFailed(true);
        setLoading(false);
      });
  }, []);
  useEffect(() => {
    const controller = new AbortController();
    load(controller.signal);
    return () => controller.abort();
  }, [load]);

  const clear = async () => {
    setClearing(true);
    try {
      const answer = await clearStorageCache();
      setUsage(answer?.usage ?? usage);
      setNotice({ tone: "ok", text: t("settings.storage.cleared", { bytes: formatBytes(Number(answer?.cleared_bytes ?? 0)), count: Number(answer?.cleared_files ?? 0) }) });
    } catch {
      setNotice({ tone: "bad", text: t("settings.storage.clearFailed") });
    } finally {
      setClearing(false);
      setConfirming(false);
    }
  };

  if (!usage) {
    return (
      <div data-testid="settings-storage">
        <Card title={t("settings.storage.title")}>
          {loading || !failed ? (
            <p className="text-sm text-ink-dim">{t("settings.storage.loading")}</p>
          ) : (
            <LoadFailure testId="storage-load-failed" text={t("settings.storage.loadFailed")} retry={() => load()} retryLabel={t("settings.storage.retry")} />
          )}
        </Card>
      </div>
    );
  }
  const section = (name: string) => (usage[name] ?? {}) as { bytes?: number; files?: number };
  const largest = Math.max(...SECTIONS.map((s) => Number(section(s).bytes ?? 0)), 1);
  const cache = section("cache");
  return (
    <div className="flex flex-col gap-4" data-testid="settings-storage">
      <Card
        title={
          <>
            <span className="kor-micro-label block">{t("settings.storage.layout")}</span>
            {t("settings.storage.title")}
          </>
        }
        subtitle={t("settings.storage.subtitle")}
        actions={
          <Button size="sm" icon="refresh" onClick={() => load()} disabled={loading} aria-label={t("settings.storage.refresh")}>
            {loading ? <Spinner size={14} label={t("settings.storage.refresh")} /> : t("settings.storage.refresh")}
          </Button>
        }
      >
        <div className="text-xs text-ink-dim">
          {t("settings.storage.root")}: <span className="font-mono text-ink">{String(usage.root_path ?? "--")}</span>
        </div>
      </Card>
      <Card title={t("settings.storage.layers")} subtitle={t("settings.storage.entities", { projects: Number(usage.project_count ?? 0), jobs: Number(usage.job_count ?? 0) })}>
        <div className="flex flex-col gap-3">
          {SECTIONS.map((name) => {
            const s = section(name);
            const bytes = Number(s.bytes ?? 0);
            return (
              <div key={name} data-testid={`storage-${name}`}>
                <div className="flex items-baseline gap-2 text-sm">
                  <span className="font-medium text-ink">{t(`settings.storage.${name}`)}</span>
                  <span className="text-xs text-ink-faint">{t(`settings.storage.${name}Desc`)}</span>
                  <span className="ml-auto font-mono text-xs text-ink">{formatBytes(bytes)}</span>
                  <span className="text-xs text-ink-dim">{t("settings.storage.files", { count: Number(s.files ?? 0) })}</span>
                </div>
                <div className="mt-1 h-1.5 rounded bg-inset">
                  <div className="h-full rounded bg-primary" data-testid="storage-bar" style={{ width: `${storageBarPercent(bytes, largest)}%` }} />
                </div>
              </div>
            );
          })}
        </div>
        <p className="mt-3 text-xs text-ink-faint">{t("settings.storage.logicalNotice")}</p>
      </Card>
      <Card
        title={t("settings.storage.cacheActionTitle")}
        subtitle={t("settings.storage.cacheActionDesc")}
        actions={
          <Button variant="secondary" icon="cleaning_services" disabled={!cache.files} onClick={() => setConfirming(true)} data-testid="storage-clear">
            {cache.files ? t("settings.storage.clear") : t("settings.storage.empty")}
          </Button>
        }
      >
        {notice && <p className={cx("text-sm", notice.tone === "ok" ? "text-success" : "text-danger")}>{notice.text}</p>}
      </Card>
      <ConfirmDialog
        open={confirming}
        tone="warning"
        title={t("settings.storage.confirmTitle")}
        message={t("settings.storage.confirmDescription")}
        detail={`${formatBytes(Number(cache.bytes ?? 0))} · ${t("settings.storage.files", { count: Number(cache.files ?? 0) })} — ${t("settings.storage.confirmDetails")}`}
        confirmLabel={t("settings.storage.confirm")}
        cancelLabel={t("common.cancel")}
        busy={clearing}
        onConfirm={() => void clear()}
        onCancel={() => setConfirming(false)}
      />
    </div>
  );
});

// AI relay

interface AiForm {
  provider: string;
  base_url: string;
  chat_model: string;
  diagnose_model: string;
  context_consent: "ask" | "off";
}
const formOf = (config: AIConfig): AiForm => ({
  provider: config.provider ?? "",
  base_url: config.base_url ?? "",
  chat_model: config.chat_model ?? "",
  diagnose_model: config.diagnose_model ?? "",
  context_consent: config.context_consent === "off" ? "off" : "ask",
});

/**
 * The key field is uncontrolled: the typed key stays in the input element
 * only, is read once when saving and the element is emptied afterwards.
 */
export const AiSettingsPage = observer(function AiSettingsPage() {
  const t = useT();
  const [config, setConfig] = useState<AIConfig | null>(null);
  const [form, setForm] = useState<AiForm | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [notice, setNotice] = useState<{ tone: "ok" | "bad"; text: string } | null>(null);
  const [keyInput, setKeyInput] = useState<HTMLInputElement | null>(null);

  const load = useCallback(() => {
    setLoadError(null);
    getAIConfig()
      .then((answer) => {
        setConfig(answer);
        setForm(formOf(answer));
      })
      .catch((error) => setLoadError(errorText(error)));
  }, []);
  useEffect(load, [load]);

  if (!form || !config) {
    return (
      <div data-testid="settings-ai">
        <Card title={t("ai.settings.title")}>
          {loadError ? (
            <LoadFailure testId="ai-load-failed" text={loadError} retry={load} retryLabel={t("settings.storage.retry")} />
          ) : (
            <p className="text-sm text-ink-dim">{t("common.loading")}</p>
          )}
        </Card>
      </div>
    );
  }
  const set = (patch: Partial<AiForm>) => setForm({ ...form, ...patch });
  const save = async () => {
    setSaving(true);
    setNotice(null);
    const typed = keyInput?.value.trim() ?? "";
    try {
      const answer = await appStore.ai.saveConfig({ ...form, ...(typed ? { api_key: typed } : {}) });
      setConfig(answer);
      setForm(formOf(answer));
      if (keyInput) keyInput.value = "";
      setNotice({ tone: "ok", text: t("ai.settings.saved") });
      void appStore.ai.loadConfig();
    } catch {
      // The page says nothing; the form keeps what was typed.
    } finally {
      setSaving(false);
    }
  };
  const test = async () => {
    setTesting(true);
    setNotice(null);
    try {
      const answer = await appStore.ai.testConnection();
      setNotice(answer?.ok ? { tone: "ok", text: t("ai.settings.testOk") } : { tone: "bad", text: answer?.error || t("ai.settings.testFail") });
    } catch {
      setNotice({ tone: "bad", text: t("ai.settings.testFail") });
    } finally {
      setTesting(false);
    }
  };
  const field = (label: string, help: string, input: ReactNode) => (
    <label className="flex flex-col gap-1">
      <span className="text-xs font-medium text-ink-dim">{t(label)}</span>
      {input}
      <span className="text-xs text-ink-faint">{help}</span>
    </label>
  );
  return (
    <div data-testid="settings-ai">
      <Card title={t("ai.settings.title")}>
        <div className="flex flex-col gap-4">
          {field("ai.settings.baseUrl", t("ai.settings.baseUrlHelp"), <TextInput id="ai-base-url" value={form.base_url} onChange={(e) => set({ base_url: e.target.value })} />)}
          <div className="grid grid-cols-2 gap-3">
            {field("ai.settings.chatModel", t("ai.settings.chatModelHelp"), <TextInput id="ai-chat-model" value={form.chat_model} placeholder="deepseek-v4-flash" onChange={(e) => set({ chat_model: e.target.value })} />)}
            {field("ai.settings.diagnoseModel", t("ai.settings.diagnoseModelHelp"), <TextInput id="ai-diagnose-model" value={form.diagnose_model} placeholder="deepseek-v4-pro" onChange={(e) => set({ diagnose_model: e.target.value })} />)}
          </div>
          <div>
            <Button size="sm" onClick={() => set({ chat_model: "deepseek-v4-flash", diagnose_model: "deepseek-v4-pro" })}>
              {t("ai.settings.useRecommendedModels")} (v4-flash / v4-pro)
            </Button>
          </div>
          {field(
            "ai.settings.apiKey",
            config.configured && config.api_key_masked ? `${t("ai.settings.apiKeyMasked")} ${config.api_key_masked}` : t("ai.settings.apiKeyHelp"),
            <TextInput id="ai-api-key" ref={setKeyInput} type="password" autoComplete="off" spellCheck={false} placeholder={t("ai.settings.apiKeyPlaceholder")} defaultValue="" />,
          )}
          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="text-sm font-medium text-ink">{t("ai.settings.consent")}</div>
              <div className="text-xs text-ink-dim">{t("ai.settings.consentHelp")}</div>
            </div>
            <Switch checked={form.context_consent === "ask"} onChange={(on) => set({ context_consent: on ? "ask" : "off" })} label={t("ai.settings.consent")} />
          </div>
          <div className="flex items-center justify-end gap-2 border-t border-line pt-4">
            {notice && (
              <span data-testid="ai-notice" className={cx("mr-auto text-sm", notice.tone === "ok" ? "text-success" : "text-danger")}>
                {notice.text}
              </span>
            )}
            <Button onClick={() => void test()} disabled={testing}>
              {testing ? t("ai.settings.testing") : t("ai.settings.test")}
            </Button>
            <Button variant="primary" onClick={() => void save()} disabled={saving} data-testid="ai-save">
              {saving ? t("common.loading") : t("common.saveChanges")}
            </Button>
          </div>
        </div>
      </Card>
    </div>
  );
});

// About

const gb = (mb: unknown) => (typeof mb === "number" && Number.isFinite(mb) ? mb / 1024 : null);

export const AboutPage = observer(function AboutPage() {
  const t = useT();
  const ui = appStore.ui;
  const [system, setSystem] = useState<Json | null>(null);
  const [checked, setChecked] = useState(false);
  const install = useUpdateInstall("full");
  useEffect(() => {
    const controller = new AbortController();
    getSystemInfo(controller.signal)
      .then(setSystem)
      .catch(() => {});
    void ui.checkHealth();
    return () => controller.abort();
  }, [ui]);

  const info = ui.updateInfo;
  const version = info?.current_version || (system?.version as string) || "--";
  const check = async () => {
    await ui.checkForUpdates();
    setChecked(true);
  };
  const mesher = ui.healthDeps?.mesher;
  const used = gb(system?.memory_used_mb);
  const total = gb(system?.memory_total_mb);
  const gpu = system?.gpu as { name?: string; memory_total_mb?: number } | undefined;
  const gpuText = gpu?.name ? (gb(gpu.memory_total_mb) !== null ? `${gpu.name} (${gb(gpu.memory_total_mb)!.toFixed(0)}GB VRAM)` : gpu.name) : t("settings.about.notDetected");
  const rows: [string, string][] = [
    ["settings.about.cpuUsage", typeof system?.cpu_percent === "number" ? `${system.cpu_percent.toFixed(1)}%` : "--"],
    ["settings.about.memoryUsage", used !== null && total !== null ? `${used.toFixed(1)} / ${total.toFixed(1)} GB` : "--"],
    ["settings.about.gpu", system ? gpuText : "--"],
    ["settings.about.mesherDriver", mesher?.driver || "--"],
    ["settings.about.mesherPath", mesher?.path || "--"],
    ["settings.about.mesherStatus", mesher ? t(mesher.ok ? "projectDetail.properties.netgenHealthOk" : "projectDetail.properties.netgenHealthNotReady") : "--"],
    ...systemMissingTools(system).map((tool): [string, string] => ["common.error", missingToolText(tool)]),
  ];
  const showResult = checked || info !== null;
  return (
    <div className="flex flex-col gap-4" data-testid="settings-about">
      <section className="kor-card flex items-start gap-4 p-5">
        <div className="flex h-14 w-14 shrink-0 items-center justify-center rounded-lg text-2xl font-bold text-white" style={{ background: "var(--kor-logo-gradient)" }} aria-hidden>
          O
        </div>
        <div className="min-w-0 flex-1">
          <div className="font-display text-lg font-semibold text-ink">Ombrelix Engineering</div>
          <div className="text-sm text-ink-dim" data-testid="about-version">
            {t("settings.footer.version", { version })}
          </div>
          {showResult && info && (
            <div className="mt-3" data-testid="about-update-state">
              {noUpdateChannel(info) ? (
                <p className="text-sm text-ink-dim" data-testid="about-no-channel">
                  {t("settings.about.checkUpdate")} · {t("common.off")}
                </p>
              ) : info.error ? (
                <p className="text-sm text-danger">{t("settings.about.updateFailedWithError", { error: info.error })}</p>
              ) : ui.updateAvailable ? (
                <div className="rounded-kor border border-primary/40 bg-primary/10 p-3 text-sm">
                  <div className="font-medium text-ink">
                    {t("settings.about.foundNewVersion", { version: info.latest_version ?? "" })}
                    {info.force_update && <span className="ml-2 rounded bg-warning/20 px-1.5 text-xs text-warning">{t("settings.about.forceUpdate")}</span>}
                  </div>
                  {info.changelog && <p className="mt-1 whitespace-pre-line text-xs text-ink-dim">{info.changelog}</p>}
                  {info.patch_size && <p className="mt-1 text-xs text-ink-faint">{t("settings.about.packageSize", { size: info.patch_size })}</p>}
                  {install.installing ? (
                    <div className="mt-2 flex items-center gap-2">
                      <div className="flex-1">
                        <ProgressBar value={install.progress} label={t("update.downloading")} />
                      </div>
                      <span className="font-mono text-xs">{install.progress}%</span>
                    </div>
                  ) : (
                    <Button className="mt-2" variant="primary" size="sm" onClick={() => void install.install(info)}>
                      {t("update.installNow")}
                    </Button>
                  )}
                  {install.error && <p className="mt-2 text-xs text-danger">{install.error}</p>}
                </div>
              ) : (
                <p className="text-sm text-success">{t("settings.about.latestVersion")}</p>
              )}
            </div>
          )}
          <div className="mt-3 flex gap-4 text-xs text-ink-faint">
            <span>{t("settings.about.terms")}</span>
            <span>{t("settings.about.privacy")}</span>
          </div>
        </div>
        <Button onClick={() => void check()} disabled={ui.updateChecking || install.installing} data-testid="about-check">
          {ui.updateChecking ? t("settings.about.checking") : t("settings.about.checkUpdate")}
        </Button>
      </section>
      {ui.updateAvailable && info?.changelog && (
        <Card
          title={
            <span className="flex items-center gap-2">
              {t("settings.about.changelog")}
              <span className="rounded bg-primary/20 px-1.5 text-xs text-primary">{t("settings.about.newBadge")}</span>
              <span className="text-sm text-ink-dim">{info.latest_version}</span>
            </span>
          }
        >
          <p className="whitespace-pre-line text-sm text-ink-dim">{info.changelog}</p>
        </Card>
      )}
      <Card title={t("settings.about.systemInfo")}>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-6 gap-y-2 text-sm" data-testid="about-system">
          {rows.map(([label, value]) => (
            <div key={label + value} className="contents">
              <dt className="text-ink-dim">{t(label)}</dt>
              <dd className="truncate font-mono text-ink" title={value}>
                {value}
              </dd>
            </div>
          ))}
        </dl>
      </Card>
    </div>
  );
});
