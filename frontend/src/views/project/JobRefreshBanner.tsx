// The banner shown while the last refresh of the active simulation's jobs failed.
import { observer } from "mobx-react-lite";
import { useT } from "../../i18n/useT";
import { Button, Icon } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import { useProjectDetailStore } from "../projectDetailContext";

const LOCALES = { zh: "zh-CN", en: "en-US", fr: "fr-FR" } as const;

export const JobRefreshBanner = observer(function JobRefreshBanner() {
  const store = useProjectDetailStore();
  const t = useT();
  if (!store.record.activeSimulationId || !store.jobs.jobsLoadError) return null;
  const when = store.jobs.jobsLastLoadedAt;
  const last = when
    ? t("projectDetail.jobs.lastSuccess", { time: new Date(when).toLocaleString(LOCALES[appStore.ui.language] ?? "zh-CN") })
    : t("projectDetail.jobs.neverLoaded");
  return (
    <div role="status" className="flex items-center gap-2 border-b border-warning/40 bg-warning/10 px-3 py-1.5 text-xs text-ink" data-testid="job-refresh-banner">
      <Icon name="warning" className="!text-[16px] text-warning" />
      <span className="font-medium">{t("projectDetail.jobs.refreshFailed")}</span>
      <span className="text-ink-dim">{t("projectDetail.jobs.stale")}</span>
      <span className="text-ink-dim">{last}</span>
      <span className="flex-1" />
      <Button size="sm" icon="refresh" busy={store.jobs.jobsLoading} onClick={() => void store.loadJobs()}>
        {store.jobs.jobsLoading ? t("common.loading") : t("projectDetail.jobs.refresh")}
      </Button>
    </div>
  );
});
