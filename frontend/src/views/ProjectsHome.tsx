// The home tab: the user's projects as cards or rows, with a details panel
// and the project actions.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { ApiError, errorText } from "../api/client";
import { copyProject, exportProject, getProjectPreview, importProject, listProjects, type ProjectSummary } from "../api/routes";
import { inShell, invokeCommand, openDialog, saveDialog } from "../bootstrap/shell";
import { useT } from "../i18n/useT";
import { Button, cx, EmptyState, Icon, IconButton, Spinner, Toast, type ToastTone } from "../kit/controls";
import { ConfirmDialog } from "../kit/Modal";
import { ProductShell } from "../kit/ProductShell";
import { appStore } from "../stores/appStore";
import { NameDialog, RenameDialog } from "./ProjectDialogs";
import {
  copyName,
  defaultDirection,
  definitionsText,
  formatDate,
  latestJobText,
  matchesSearch,
  sortProjects,
  type SortDirection,
  type SortField,
} from "./projectList";
import { useHomeNav } from "./homeNav";
import { importCopyNotice } from "./caseExport";

// The case-candidate export dialog loads with its first opening.
const CaseExportDialog = lazy(() => import("./CaseExportDialog").then((m) => ({ default: m.CaseExportDialog })));

export const HOME_READY_MARK = "kor:projects-home-ready";

interface Notice {
  tone: ToastTone;
  text: string;
}

/**
 * The project's stored preview image through an object URL, revoked on
 * unmount unless the opening transition keeps it; asked for only when the
 * list says the project has one.
 */
function PreviewImage({ projectId, stored, label }: { projectId: string; stored: boolean; label: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!stored) return;
    const controller = new AbortController();
    let objectUrl: string | null = null;
    getProjectPreview(projectId, controller.signal)
      .then((blob) => {
        if (!blob || controller.signal.aborted) return;
        objectUrl = URL.createObjectURL(blob);
        setUrl(objectUrl);
      })
      .catch(() => {});
    return () => {
      controller.abort();
      if (objectUrl && !appStore.tabs.openTransition.retain(objectUrl)) URL.revokeObjectURL(objectUrl);
    };
  }, [projectId, stored]);
  return (
    <div data-preview-art data-project-id={projectId} className="kor-grid-bg flex aspect-[16/9] items-center justify-center overflow-hidden rounded-t-kor bg-inset">
      {url ? <img src={url} alt="" className="h-full w-full object-cover" /> : <span className="text-xs text-ink-faint">{label}</span>}
    </div>
  );
}

/** Records the card image's rectangle and image for the opening transition, unless reduced motion is preferred. */
function startOpenTransition(projectId: string): void {
  if (window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
  const marked = [...document.querySelectorAll<HTMLElement>("[data-project-id]")].filter((e) => e.dataset.projectId === projectId);
  const art = marked.find((e) => e.hasAttribute("data-preview-art")) ?? marked[0];
  if (!art) return;
  const { left, top, width, height } = art.getBoundingClientRect();
  const image = art.querySelector("img")?.getAttribute("src") ?? null;
  appStore.tabs.openTransition.start({ projectId, sourceRect: { left, top, width, height }, imageUrl: image?.startsWith("blob:") ? image : null });
}

export const ProjectsHome = observer(function ProjectsHome() {
  const t = useT();
  const navigate = useNavigate();
  const { projects: store, tabs, ui } = appStore;
  const language = ui.language;
  const nav = useHomeNav();
  const [search, setSearch] = useState("");
  const [sortField, setSortField] = useState<SortField>("modified");
  const [direction, setDirection] = useState<SortDirection>("desc");
  const [layout, setLayout] = useState<"grid" | "list">("grid");
  const [selected, setSelected] = useState<string | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<ProjectSummary | null>(null);
  const [copying, setCopying] = useState<ProjectSummary | null>(null);
  const [deleting, setDeleting] = useState<ProjectSummary | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [deleteError, setDeleteError] = useState("");
  const [notice, setNotice] = useState<Notice | null>(null);
  const [importCopy, setImportCopy] = useState<{ path: string } | null>(null);
  const [publishing, setPublishing] = useState<ProjectSummary | null>(null);
  const menuRoot = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void store.loadProjects();
  }, [store]);

  useEffect(() => store.applyNameChange(tabs.projectNameChange), [store, tabs.projectNameChange]);

  // The first paint of the loaded list, for the start-up measurement.
  useEffect(() => {
    if (!store.loading && performance.getEntriesByName(HOME_READY_MARK).length === 0) performance.mark(HOME_READY_MARK);
  }, [store.loading]);

  useEffect(() => {
    if (!menuFor) return;
    const close = (e: PointerEvent) => {
      if (!menuRoot.current?.contains(e.target as Node)) setMenuFor(null);
    };
    document.addEventListener("pointerdown", close, true);
    return () => document.removeEventListener("pointerdown", close, true);
  }, [menuFor]);

  const visible = useMemo(
    () => sortProjects(store.projects.filter((p) => matchesSearch(p, search)), sortField, direction, language),
    [store.projects, search, sortField, direction, language],
  );
  const detail = visible.find((p) => p.project_id === selected) ?? (panelOpen ? visible[0] : undefined);

  const open = (project: ProjectSummary) => {
    startOpenTransition(project.project_id);
    tabs.openProject(project.project_id, project.name);
    navigate(tabs.pathFor(`project:${project.project_id}`));
  };

  const createAndOpen = async () => {
    const id = await store.createNewProject();
    if (!id) return;
    const created = store.projects.find((p) => p.project_id === id);
    open(created ?? { project_id: id, name: store.modalName });
  };

  const desktopOnly = () => setNotice({ tone: "info", text: t("project.dravoRequired") });
  const fail = (error: unknown) => setNotice({ tone: "danger", text: errorText(error) });

  /** Export through the native save dialog; outside the shell the desktop-only notice. */
  const exportOne = async (project: ProjectSummary) => {
    if (!inShell()) return desktopOnly();
    try {
      const path = await saveDialog(`${project.name || "project"}.zip`);
      if (!path) return;
      await exportProject(project.project_id, path);
      setNotice({ tone: "success", text: t("project.exportOk", { path }) });
    } catch (error) {
      fail(error);
    }
  };

  const openImported = async (projectId: string) => {
    await store.loadProjects();
    const imported = store.projects.find((p) => p.project_id === projectId);
    open(imported ?? { project_id: projectId, name: "" });
  };

  const importOne = async () => {
    if (!inShell()) return desktopOnly();
    let path: string | null = null;
    try {
      path = await openDialog();
      if (!path) return;
      const imported = await importProject({ path });
      await openImported(imported.projectId);
    } catch (error) {
      // The archive's project exists already: offer to import it as a copy.
      if (error instanceof ApiError && error.status === 409 && path) setImportCopy({ path });
      else fail(error);
    }
  };

  const openFolder = async (project: ProjectSummary & { folder_path?: string }) => {
    if (!inShell()) return desktopOnly();
    try {
      await invokeCommand("open_project_folder", { path: project.folder_path ?? "" });
    } catch (error) {
      setNotice({ tone: "danger", text: `${t("project.openLocalFailed")}: ${errorText(error)}` });
    }
  };

  const chooseSort = (field: SortField) => {
    setSortField(field);
    setDirection(defaultDirection(field));
  };

  const actions = (project: ProjectSummary) => [
    { icon: "open_in_new", label: t("project.openProject"), run: () => open(project) },
    { icon: "edit", label: t("project.rename"), run: () => setRenaming(project) },
    { icon: "content_copy", label: t("project.copy"), run: () => setCopying(project) },
    { icon: "folder_open", label: t("project.openFolder"), run: () => void openFolder(project) },
    { icon: "ios_share", label: t("project.export"), run: () => void exportOne(project) },
    { icon: "publish", label: t("project.caseExport.action"), run: () => (inShell() ? setPublishing(project) : desktopOnly()) },
    {
      icon: "delete",
      label: t("project.delete"),
      danger: true,
      run: () => {
        setDeleteError("");
        setDeleting(project);
      },
    },
  ];

  const sortOptions: [SortField, string][] = [
    ["modified", t("project.sortByModified")],
    ["created", t("project.sortByCreated")],
    ["name", t("project.sortByName")],
  ];

  return (
    <ProductShell
      title={t("project.workbenchTitle")}
      subtitle={t("project.workbenchSubtitle")}
      eyebrow={t("project.workbenchEyebrow")}
      nav={nav}
      search={search}
      onSearch={setSearch}
      searchPlaceholder={t("project.searchPlaceholder")}
      onHelp={() => appStore.tour.start("list")}
      actions={
        <>
          <Button icon="upload_file" onClick={() => void importOne()} title={t("project.importPackageDesc")}>
            {t("project.importPackage")}
          </Button>
          <Button variant="primary" icon="add" onClick={store.openModal} data-testid="new-project" data-tour="create-project">
            {t("project.newProject")}
          </Button>
        </>
      }
    >
      <div className="flex h-full min-h-0">
        <div className="min-w-0 flex-1 p-6">
          <div className="mb-4 flex items-center gap-3">
            <h2 className="kor-micro-label">{t("project.myProjects")}</h2>
            <span className="text-xs text-ink-faint" data-testid="project-count">
              {t("project.projectCount", { count: visible.length })}
            </span>
            <div className="ml-auto flex items-center gap-1" role="group" aria-label={t("project.viewSettings")}>
              <span className="text-xs text-ink-faint">{t("project.sortLabel")}</span>
              {sortOptions.map(([field, label]) => (
                <button
                  key={field}
                  type="button"
                  aria-pressed={sortField === field}
                  onClick={() => chooseSort(field)}
                  className={cx("kor-focus-ring h-7 rounded-kor px-2 text-xs", sortField === field ? "bg-primary/15 text-primary" : "text-ink-dim hover:bg-raised")}
                >
                  {label}
                </button>
              ))}
              <IconButton
                icon={direction === "asc" ? "arrow_upward" : "arrow_downward"}
                label={t(direction === "asc" ? "project.sortDirectionAsc" : "project.sortDirectionDesc")}
                onClick={() => setDirection(direction === "asc" ? "desc" : "asc")}
              />
              <span className="mx-1 h-5 w-px bg-line" />
              <IconButton icon="grid_view" label={t("project.gridView")} active={layout === "grid"} onClick={() => setLayout("grid")} />
              <IconButton icon="view_list" label={t("project.listView")} active={layout === "list"} onClick={() => setLayout("list")} />
              <IconButton icon="info" label={t("project.details")} active={panelOpen} onClick={() => setPanelOpen(!panelOpen)} />
            </div>
          </div>

          {store.loading && store.projects.length === 0 ? (
            <div className="flex justify-center py-16">
              <Spinner size={24} label={t("common.loading")} />
            </div>
          ) : store.error ? (
            <EmptyState
              icon="cloud_off"
              title={t("common.error")}
              description={store.error}
              actions={
                <Button icon="refresh" onClick={() => void store.loadProjects()}>
                  {t("common.retry")}
                </Button>
              }
            />
          ) : visible.length === 0 ? (
            <EmptyState
              icon="deployed_code"
              title={t("project.noProjects")}
              description={t("project.noProjectsHint")}
              actions={
                <Button variant="primary" icon="add" onClick={store.openModal}>
                  {t("project.createNew")}
                </Button>
              }
            />
          ) : (
            <ul className={layout === "grid" ? "grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-4" : "flex flex-col gap-2"} data-testid="project-list" data-tour={layout === "grid" ? "project-list" : undefined}>
              {visible.map((project) => {
                const name = project.name || t("project.unnamed");
                return (
                  <li
                    key={project.project_id}
                    data-testid="project-card"
                    data-project-id={project.project_id}
                    onClick={() => setSelected(project.project_id)}
                    onDoubleClick={() => open(project)}
                    title={t("project.doubleClickToOpen")}
                    className={cx(
                      "kor-card group relative flex cursor-default transition-shadow hover:shadow-panel",
                      layout === "grid" ? "flex-col" : "flex-row items-center",
                      detail?.project_id === project.project_id && panelOpen && "border-primary",
                    )}
                  >
                    {layout === "grid" && <PreviewImage projectId={project.project_id} stored={project.has_preview === true} label={t("project.noPreview")} />}
                    <div className="flex min-w-0 flex-1 flex-col gap-1 p-3">
                      <div className="flex items-center gap-2">
                        <span className="truncate font-medium text-ink" data-testid="project-name">
                          {name}
                        </span>
                      </div>
                      <span className="truncate text-xs text-ink-dim">{definitionsText(project, t)}</span>
                      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-ink-faint">
                        <span>{latestJobText(project, t)}</span>
                        <span>{t("project.jobsCount", { count: project.job_count ?? 0 })}</span>
                        <span data-testid="project-modified">
                          {t("project.modifiedLabel")} {formatDate(project.updated_at || project.created_at, language)}
                        </span>
                      </div>
                    </div>
                    <div className="absolute right-2 top-2 flex gap-1" ref={menuFor === project.project_id ? menuRoot : undefined}>
                      <Button size="sm" variant="primary" onClick={() => open(project)} className="opacity-0 group-hover:opacity-100 focus:opacity-100">
                        {t("project.openProject")}
                      </Button>
                      <IconButton
                        icon="more_horiz"
                        label={t("project.moreActions")}
                        className="bg-surface/80"
                        onClick={(e) => {
                          e.stopPropagation();
                          setMenuFor(menuFor === project.project_id ? null : project.project_id);
                        }}
                      />
                      {menuFor === project.project_id && (
                        <ul role="menu" className="kor-menu-in absolute right-0 top-8 z-dialog-menu w-52 rounded-kor border border-line bg-overlay py-1 shadow-panel">
                          {actions(project).map((action) => (
                            <li key={action.label} role="none">
                              <button
                                type="button"
                                role="menuitem"
                                onClick={(e) => {
                                  e.stopPropagation();
                                  setMenuFor(null);
                                  action.run();
                                }}
                                className={cx("flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-raised", action.danger ? "text-danger" : "text-ink")}
                              >
                                <Icon name={action.icon} className="!text-[18px]" />
                                {action.label}
                              </button>
                            </li>
                          ))}
                        </ul>
                      )}
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        {panelOpen && detail && (
          <aside className="w-72 shrink-0 border-l border-line bg-surface p-4" aria-label={t("project.details")}>
            <h3 className="kor-micro-label mb-3">{t("project.details")}</h3>
            <p className="mb-3 break-words font-medium text-ink">{detail.name || t("project.unnamed")}</p>
            <dl className="flex flex-col gap-2 text-xs">
              <div>
                <dt className="text-ink-faint">{t("project.definitionTitle")}</dt>
                <dd className="text-ink">{definitionsText(detail, t)}</dd>
              </div>
              <div>
                <dt className="text-ink-faint">{t("project.createdLabel")}</dt>
                <dd className="text-ink">{formatDate(detail.created_at, language)}</dd>
              </div>
              <div>
                <dt className="text-ink-faint">{t("project.modifiedLabel")}</dt>
                <dd className="text-ink">{formatDate(detail.updated_at || detail.created_at, language)}</dd>
              </div>
              <div>
                <dt className="text-ink-faint">{t("project.runsLabel")}</dt>
                <dd className="text-ink">
                  {latestJobText(detail, t)} · {t("project.jobsCount", { count: detail.job_count ?? 0 })}
                </dd>
              </div>
            </dl>
            <Button variant="primary" className="mt-4 w-full" onClick={() => open(detail)}>
              {t("project.openProject")}
            </Button>
          </aside>
        )}
      </div>

      <NameDialog
        open={store.modalOpen}
        title={t("project.createNew")}
        description={t("project.createNewSubtitle")}
        initialName={store.modalName}
        submitLabel={t("project.createAction")}
        busyLabel={t("project.creating")}
        onClose={store.closeModal}
        onSubmit={async (name) => {
          store.setModalName(name);
          await createAndOpen();
          if (store.modalError) throw new Error(store.modalError);
        }}
      />
      <RenameDialog
        open={renaming !== null}
        initialName={renaming?.name ?? ""}
        onClose={() => setRenaming(null)}
        onSubmit={async (name) => {
          if (!renaming) return;
          const id = renaming.project_id;
          await tabs.renameProject(id, name);
        }}
      />
      <NameDialog
        open={copying !== null}
        title={t("project.copy")}
        description={t("project.copyDescription")}
        initialName={copying ? copyName(t("project.copyName", { name: copying.name }), store.projects.map((p) => p.name)) : ""}
        submitLabel={t("project.copy")}
        busyLabel={t("project.nameActionPending")}
        onClose={() => setCopying(null)}
        onSubmit={async (name) => {
          if (!copying) return;
          const created = await copyProject(copying.project_id, name);
          setSearch("");
          store.replaceProjects(await listProjects());
          setSelected(created.projectId);
          setPanelOpen(true);
        }}
      />
      <NameDialog
        open={importCopy !== null}
        title={t("project.importPackage")}
        notice={importCopyNotice(language)}
        initialName={copyName(t("project.copyName", { name: t("project.defaultProjectName") }), store.projects.map((p) => p.name))}
        submitLabel={t("project.importPackage")}
        busyLabel={t("project.importing")}
        onClose={() => setImportCopy(null)}
        onSubmit={async (name) => {
          if (!importCopy) return;
          const imported = await importProject({ path: importCopy.path, name, as_copy: true });
          await openImported(imported.projectId);
        }}
      />
      {publishing && (
        <Suspense fallback={null}>
          <CaseExportDialog project={publishing} onClose={() => setPublishing(null)} onDone={(text) => setNotice({ tone: "success", text })} />
        </Suspense>
      )}
      <ConfirmDialog
        open={deleting !== null}
        tone="danger"
        title={t("project.deleteConfirmTitle")}
        message={t("project.deleteConfirmDesc")}
        detail={deleting?.name}
        confirmLabel={t("project.deleteConfirmAction")}
        cancelLabel={t("common.cancel")}
        busy={deleteBusy}
        error={deleteError || undefined}
        onCancel={() => setDeleting(null)}
        onConfirm={async () => {
          if (!deleting) return;
          setDeleteBusy(true);
          try {
            await store.deleteProject(deleting.project_id);
            setDeleting(null);
          } catch (error) {
            setDeleteError(`${t("project.deleteFailed")}: ${errorText(error)}`);
          } finally {
            setDeleteBusy(false);
          }
        }}
      />
      {notice && (
        <div className="fixed bottom-4 right-4 z-dialog" data-testid="notice">
          <Toast tone={notice.tone} onClose={() => setNotice(null)} closeLabel={t("common.close")}>
            {notice.text}
          </Toast>
        </div>
      )}
    </ProductShell>
  );
});
