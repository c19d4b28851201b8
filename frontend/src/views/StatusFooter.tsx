// The project page's status footer: the local engine's connection, load and
// version, polled from the backend while the footer is shown.
import { useEffect, useState } from "react";
import { getSystemInfo } from "../api/routes";
import { useT } from "../i18n/useT";

export const SYSTEM_POLL_MS = 2500;

/** Heights in px of the eight bars of a meter for a percentage. */
export function meterBars(percent: number): number[] {
  const fraction = Number.isFinite(percent) ? Math.min(Math.max(percent / 100, 0), 1) : 0;
  return Array.from({ length: 8 }, (_, k) => (fraction >= (k + 1) / 8 ? 12 : Math.max(2, Math.round(12 * fraction * 0.6))));
}

/** Megabytes as "N MB", or from 1024 MB on as gigabytes with one decimal. */
export function formatMegabytes(mb: number): string {
  return mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${Math.round(mb)} MB`;
}

type System = { cpu_percent?: number; memory_used_mb?: number; memory_total_mb?: number; version?: string };

function Meter({ label, percent }: { label: string; percent: number }) {
  return (
    <span className="flex items-center gap-1" title={`${label} ${Math.round(percent)}%`}>
      <span>{label}</span>
      <span className="flex h-3 items-end gap-px" aria-hidden>
        {meterBars(percent).map((h, i) => (
          <span key={i} className="w-[3px] rounded-sm bg-primary/70" style={{ height: h }} />
        ))}
      </span>
    </span>
  );
}

export function StatusFooter() {
  const t = useT();
  const [state, setState] = useState<{ connected: boolean | null; system: System | null }>({ connected: null, system: null });
  useEffect(() => {
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;
    const poll = async () => {
      try {
        const system = (await getSystemInfo(controller.signal)) as System;
        if (!stopped) setState({ connected: true, system });
      } catch {
        if (!stopped) setState((s) => ({ connected: false, system: s.system }));
      }
      if (!stopped) timer = setTimeout(poll, SYSTEM_POLL_MS);
    };
    void poll();
    return () => {
      stopped = true;
      controller.abort();
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
  const { connected, system } = state;
  const used = Number(system?.memory_used_mb);
  const total = Number(system?.memory_total_mb);
  const memoryPercent = total > 0 ? (used / total) * 100 : 0;
  const version = (typeof system?.version === "string" && system.version.trim()) || "--";
  return (
    <footer className="flex h-7 shrink-0 items-center gap-4 border-t border-line bg-surface px-3 text-xs text-ink-dim" data-testid="status-footer">
      <span
        className={connected === false ? "text-danger" : connected ? "text-success" : undefined}
        data-testid="engine-state"
        data-state={connected === null ? "connecting" : connected ? "connected" : "disconnected"}
      >
        {t(connected === null ? "projectDetail.footer.connecting" : connected ? "projectDetail.footer.engineConnected" : "projectDetail.footer.engineDisconnected")}
      </span>
      {system && (
        <>
          <Meter label={t("projectDetail.footer.cpu")} percent={Number(system.cpu_percent) || 0} />
          <Meter label={t("projectDetail.footer.memory")} percent={memoryPercent} />
          {total > 0 && <span>{`${formatMegabytes(used)} / ${formatMegabytes(total)}`}</span>}
        </>
      )}
      <span className="ml-auto">{t("projectDetail.footer.version", { version })}</span>
    </footer>
  );
}
