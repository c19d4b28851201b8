// The update banner at the top of the frame and its release-notes dialog.
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { parseReleaseNotes, type UpdateInfo } from "../bootstrap/update";
import { useT } from "../i18n/useT";
import { Button, Icon, IconButton, ProgressBar } from "../kit/controls";
import { appStore } from "../stores/appStore";
import { useUpdateInstall, type UpdateInstall } from "./useUpdateInstall";

const SECTION_KEYS: Record<string, string> = {
  新增功能: "update.section.newFeatures",
  体验改进: "update.section.improvements",
  问题修复: "update.section.fixes",
};

function InstallProgress({ install }: { install: UpdateInstall }) {
  const t = useT();
  if (install.deltaMode) return <span className="text-xs text-ink-dim">{t("update.preparingDelta")}</span>;
  return (
    <span className="flex items-center gap-2 text-xs text-ink-dim">
      {t("update.downloading")}
      <span className="w-32">
        <ProgressBar value={install.progress} label={t("update.downloading")} />
      </span>
      <span className="font-mono">{install.progress}%</span>
    </span>
  );
}

function ReleaseNotesDialog({ info, install, onClose }: { info: UpdateInfo; install: UpdateInstall; onClose: () => void }) {
  const t = useT();
  const forced = info.force_update === true;
  const sections = parseReleaseNotes(info.changelog);
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => panel.current?.focus(), []);
  const close = () => {
    if (!forced) onClose();
  };
  // Escape closes an optional update's dialog wherever the focus is (an install moves it off the buttons).
  useEffect(() => {
    if (forced) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [forced, onClose]);
  return createPortal(
    <div
      className="fixed inset-0 z-dialog flex items-center justify-center bg-black/50 p-4"
      data-testid="release-notes-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={t("update.releaseNotes")}
        tabIndex={-1}
        data-testid="release-notes"
        className="kor-menu-in w-full max-w-lg rounded-lg border border-line bg-overlay text-ink shadow-panel outline-none"
      >
        <div className="flex items-start gap-3 px-5 pt-4">
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2 text-xs text-primary">
              v{info.latest_version}
              {forced && <span className="rounded bg-warning/20 px-1.5 text-warning">{t("settings.about.forceUpdate")}</span>}
            </div>
            <h2 className="text-base font-semibold">{t("update.releaseNotes")}</h2>
            <p className="text-sm text-ink-dim">{t("update.releaseNotesIntro")}</p>
          </div>
          {!forced && <IconButton icon="close" label={t("update.close")} onClick={close} />}
        </div>
        <div className="kor-scrollbar max-h-[50vh] overflow-auto px-5 py-4 text-sm">
          {sections.map((section, i) => (
            <div key={i} className="mb-3">
              {section.title && <h3 className="mb-1 font-medium text-ink">{t(SECTION_KEYS[section.title] ?? section.title)}</h3>}
              <ul className="list-inside list-disc text-ink-dim">
                {section.items.map((item, j) => (
                  <li key={j}>{item}</li>
                ))}
              </ul>
            </div>
          ))}
          {install.error && <p className="mt-2 text-danger">{install.error}</p>}
        </div>
        <div className="flex items-center justify-end gap-2 border-t border-line px-5 py-3">
          <span className="mr-auto text-xs text-ink-faint">{info.patch_size ? t("settings.about.packageSize", { size: info.patch_size }) : `v${info.latest_version}`}</span>
          {install.installing ? (
            <InstallProgress install={install} />
          ) : (
            <>
              {!forced && <Button onClick={close}>{t("update.later")}</Button>}
              <Button variant="primary" onClick={() => void install.install(info)}>
                {t("update.installNow")}
              </Button>
            </>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}

export const UpdateBanner = observer(function UpdateBanner() {
  const t = useT();
  const ui = appStore.ui;
  const info = ui.updateInfo;
  const install = useUpdateInstall("choose");
  const [dialogOpen, setDialogOpen] = useState(false);
  const latest = ui.updateAvailable ? info?.latest_version : undefined;
  useEffect(() => {
    if (latest) setDialogOpen(true);
  }, [latest]);
  if (!ui.updateAvailable || !info || ui.updateDismissed) return null;
  const forced = info.force_update === true;
  return (
    <>
      <div role="status" data-testid="update-banner" className="flex shrink-0 items-center gap-3 border-b border-primary/30 bg-primary/10 px-4 py-1.5 text-sm">
        <Icon name="system_update" className="text-primary !text-[18px]" />
        <span className="font-medium text-ink">{t("update.newVersion", { version: info.latest_version ?? "" })}</span>
        {forced && <span className="rounded bg-warning/20 px-1.5 text-xs text-warning">{t("settings.about.forceUpdate")}</span>}
        <button type="button" className="text-xs text-primary underline" onClick={() => setDialogOpen(true)}>
          {t("update.viewDetails")}
        </button>
        {install.installing ? (
          <InstallProgress install={install} />
        ) : (
          <Button size="sm" variant="primary" onClick={() => void install.install(info)}>
            {t("update.installNow")}
          </Button>
        )}
        {install.error && <span className="text-xs text-danger">{install.error}</span>}
        {!forced && <IconButton className="ml-auto" icon="close" label={t("update.close")} onClick={ui.dismissUpdate} />}
      </div>
      {dialogOpen && <ReleaseNotesDialog info={info} install={install} onClose={() => setDialogOpen(false)} />}
    </>
  );
});
