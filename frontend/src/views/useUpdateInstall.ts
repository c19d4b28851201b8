// The install state of a view that offers "Install now": outside the shell it
// says the updater is unavailable; the banner and dialog choose the delta or
// the full path, the About page always takes the full one.
import { useCallback, useState } from "react";
import { applyDeltaUpdate, installFullUpdate, updatePath, type UpdateInfo } from "../bootstrap/update";
import { inShell } from "../bootstrap/shell";
import { useT } from "../i18n/useT";

export interface UpdateInstall {
  installing: boolean;
  deltaMode: boolean;
  progress: number;
  error: string | null;
  install: (info: UpdateInfo) => Promise<void>;
}

export function useUpdateInstall(mode: "choose" | "full"): UpdateInstall {
  const t = useT();
  const [installing, setInstalling] = useState(false);
  const [deltaMode, setDeltaMode] = useState(false);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const install = useCallback(
    async (info: UpdateInfo) => {
      if (!inShell()) {
        setError(t("update.installUnavailable"));
        return;
      }
      setInstalling(true);
      setError(null);
      setProgress(0);
      try {
        if (mode === "choose" && updatePath(info) === "delta") {
          setDeltaMode(true);
          await applyDeltaUpdate(info);
        } else {
          await installFullUpdate(setProgress);
        }
      } catch (failure) {
        setInstalling(false);
        setDeltaMode(false);
        const message = failure instanceof Error ? failure.message : String(failure);
        setError(mode === "full" ? t("settings.about.installFailed") : `${t("update.installFailed")} ${message}`);
      }
    },
    [mode, t],
  );
  return { installing, deltaMode, progress, error, install };
}
