// Pages whose views come with later work: they say so, nothing pretends.
import { observer } from "mobx-react-lite";
import { useEffect } from "react";
import { useParams } from "react-router";
import { useT } from "../i18n/useT";
import { EmptyState, Spinner } from "../kit/controls";
import { ProductShell } from "../kit/ProductShell";
import { appStore } from "../stores/appStore";
import { useHomeNav } from "./homeNav";

/** The project page behind a tab: the project's name until the workspace exists. */
export const ProjectPage = observer(function ProjectPage() {
  const t = useT();
  const { projectId = "" } = useParams();
  // One workspace store per open project tab, created on its first visit;
  // none for a tab that is gone (closed, or its project deleted).
  const tab = appStore.tabs.projectTabs.find((t) => t.projectId === projectId);
  const store = tab ? appStore.tabs.getProjectStore(projectId) : null;
  useEffect(() => {
    if (store && !store.project && !store.loading) void store.load();
  }, [store]);
  const name = (store?.project?.name as string | undefined) || tab?.title || "";
  return (
    <div className="flex flex-1 items-center justify-center" data-testid="project-page">
      {!store || (store.loading && !name) ? (
        <Spinner size={24} label={t("common.loading")} />
      ) : store.error ? (
        <EmptyState icon="error" title={t("common.error")} description={store.error} />
      ) : (
        <EmptyState icon="construction" title={name || t("project.unnamed")} description={t("project.devInProgress")} />
      )}
    </div>
  );
});

export function CasesPage() {
  const t = useT();
  const nav = useHomeNav();
  return (
    <ProductShell title={t("project.publicCases")} nav={nav}>
      <EmptyState icon="construction" title={t("project.publicCases")} description={t("project.devInProgress")} />
    </ProductShell>
  );
}
