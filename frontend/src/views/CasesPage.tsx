// The case library: filters with counts, the catalog banner, the case cards
// and the dialog that makes a project from a case.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { getCasePreview } from "../api/routes";
import { invokeCommand } from "../bootstrap/shell";
import { useT } from "../i18n/useT";
import { Button, cx, EmptyState, Icon, Spinner, TextInput } from "../kit/controls";
import { Modal } from "../kit/Modal";
import { ProductShell } from "../kit/ProductShell";
import { CasesStore, formatPackageSize, type CaseSummary } from "../stores/casesStore";
import { useHomeNav } from "./homeNav";

const KNOWN_CATEGORIES = ["magnetic", "thermal", "solid", "fluid", "other"];
const DIFFICULTIES = ["all", "beginner", "intermediate", "advanced"];

function useCover(item: CaseSummary): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!item.preview_image) return;
    const controller = new AbortController();
    let made: string | null = null;
    getCasePreview(item.case_id, controller.signal)
      .then((blob) => {
        if (!blob || controller.signal.aborted) return;
        made = URL.createObjectURL(blob);
        setUrl(made);
      })
      .catch(() => {});
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [item.case_id, item.preview_image]);
  return url;
}

function CaseCard({ item, onOpen }: { item: CaseSummary; onOpen: () => void }) {
  const t = useT();
  const cover = useCover(item);
  const cached = item.cache_state === "cached";
  return (
    <button type="button" data-testid="case-card" onClick={onOpen} className="kor-card kor-focus-ring flex flex-col overflow-hidden text-left hover:border-primary">
      <div className="relative h-36 bg-inset">
        {cover ? (
          <img src={cover} alt="" className="h-full w-full object-cover" />
        ) : (
          <div className="flex h-full items-center justify-center bg-gradient-to-br from-primary/25 to-transparent" aria-hidden>
            <Icon name="deployed_code" className="text-primary/70 !text-[44px]" />
          </div>
        )}
      </div>
      <div className="flex flex-1 flex-col gap-2 p-3">
        <div className="font-medium text-ink">{item.name || item.case_id}</div>
        {item.description && <p className="line-clamp-2 text-xs text-ink-dim">{item.description}</p>}
        <div className="mt-auto flex flex-wrap items-center gap-1.5 text-[11px]">
          {item.difficulty && <span className="rounded bg-primary/15 px-1.5 py-0.5 text-primary">{t(`case.difficulty.${item.difficulty}`)}</span>}
          {item.tags.map((tag) => (
            <span key={tag} className="rounded bg-raised px-1.5 py-0.5 text-ink-dim">
              {tag}
            </span>
          ))}
          <span className="ml-auto text-ink-faint" data-testid="case-size">
            {cached ? t("case.card.cached") : item.cache_state ? formatPackageSize(item.package_size_bytes) : ""}
          </span>
        </div>
      </div>
    </button>
  );
}

const CreateCaseDialog = observer(function CreateCaseDialog({ store, item, onClose }: { store: CasesStore; item: CaseSummary; onClose: () => void }) {
  const t = useT();
  const navigate = useNavigate();
  const [name, setName] = useState(item.name);
  const [failure, setFailure] = useState<string | null>(null);
  const creating = store.creatingCaseId !== null;
  const submit = async () => {
    if (creating) return;
    setFailure(null);
    const id = await store.createFromCase(item.case_id, name.trim() || item.name);
    if (id) navigate(`/projects/${id}`);
    else setFailure(store.error || t("case.create.failed"));
  };
  return (
    <Modal
      open
      onClose={() => !creating && onClose()}
      title={t("case.create.title")}
      description={item.name}
      footer={
        <>
          <Button onClick={onClose} disabled={creating}>
            {t("common.cancel")}
          </Button>
          <Button variant="primary" busy={creating} onClick={() => void submit()} data-testid="case-create-submit">
            {t(item.cache_state === "cached" || !item.cache_state ? "project.createAction" : "case.create.downloadAndCreate")}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3 text-sm">
        <label className="flex flex-col gap-1">
          <span className="text-xs text-ink-dim">{t("project.projectName")}</span>
          <TextInput id="case-project-name" value={name} onChange={(e) => setName(e.target.value)} data-autofocus />
        </label>
        <div className="rounded-kor border border-line bg-inset p-3 text-xs text-ink-dim">
          <div className="mb-1 font-medium text-ink">{t("case.create.includes")}</div>
          <ul className="list-inside list-disc">
            <li>{t("case.atlas.geometryReady")}</li>
            <li>{t("case.create.config")}</li>
            <li>{t("case.atlas.meshReady")}</li>
          </ul>
          <p className="mt-2">{t("case.create.projectSeedHint")}</p>
          {item.cache_state && item.cache_state !== "cached" && <p className="mt-1">{t("case.create.downloadHint")}</p>}
        </div>
        {failure && (
          <p role="alert" className="text-danger">
            {failure}
          </p>
        )}
      </div>
    </Modal>
  );
});

function FilterChip({ active, label, count, onClick, testId }: { active: boolean; label: string; count: number; onClick: () => void; testId: string }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      data-testid={testId}
      onClick={onClick}
      className={cx("kor-focus-ring flex h-7 items-center gap-1.5 rounded-full border px-3 text-xs", active ? "border-primary bg-primary/15 text-primary" : "border-line text-ink-dim hover:text-ink")}
    >
      {label}
      <span className="text-ink-faint">{count}</span>
    </button>
  );
}

export const CasesPage = observer(function CasesPage() {
  const t = useT();
  const nav = useHomeNav();
  const [store] = useState(() => new CasesStore());
  const [chosen, setChosen] = useState<CaseSummary | null>(null);
  const [openFailed, setOpenFailed] = useState(false);

  useEffect(() => {
    void store.loadCases();
    return () => store.dispose();
  }, [store]);

  const status = store.caseStatus;
  const catalog = status?.catalog;
  const local = status?.exists === true && !catalog;
  const categoryLabel = (c: string) => (c === "all" || KNOWN_CATEGORIES.includes(c) ? t(`case.category.${c}`) : c);
  const countCategory = (c: string) => store.cases.filter((x) => c === "all" || x.category === c).length;
  const countDifficulty = (d: string) => store.cases.filter((x) => d === "all" || x.difficulty === d).length;

  const openFolder = async () => {
    setOpenFailed(false);
    try {
      await invokeCommand("open_case_library_folder", { path: (status?.root ?? "").trim() });
    } catch {
      setOpenFailed(true);
    }
  };

  let content;
  if (store.loading && store.cases.length === 0) {
    content = (
      <div className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-4" data-testid="cases-loading" aria-busy>
        {[0, 1, 2].map((i) => (
          <div key={i} className="kor-card h-60 animate-pulse bg-raised" />
        ))}
      </div>
    );
  } else if (store.error && store.cases.length === 0) {
    content = (
      <p role="alert" className="rounded-kor border border-danger/40 bg-danger/10 p-3 text-sm text-danger" data-testid="cases-error">
        {store.error}
      </p>
    );
  } else if (store.cases.length === 0) {
    const [title, subtitle] =
      catalog?.state === "ready"
        ? [t("case.empty.onlineTitle"), t("case.empty.onlineSubtitle")]
        : !catalog && !status?.exists
          ? [t("case.empty.missingRootTitle"), `${t("case.empty.missingRootSubtitle")}: ${status?.root || "-"}`]
          : !catalog
            ? [t("case.empty.emptyRootTitle"), `${t("case.empty.emptyRootSubtitle")}: ${status?.root ?? ""}`]
            : [t("case.empty.title"), t("case.empty.subtitle")];
    content = <EmptyState icon="inventory_2" title={title} description={subtitle} />;
  } else if (store.filteredCases.length === 0) {
    content = <EmptyState icon="search_off" title={t("case.empty.title")} description={t("case.empty.subtitle")} />;
  } else {
    content = (
      <div className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-4" data-testid="case-grid">
        {store.filteredCases.map((item) => (
          <CaseCard key={item.case_id} item={item} onOpen={() => setChosen(item)} />
        ))}
      </div>
    );
  }

  return (
    <ProductShell
      title={t("project.publicCases")}
      subtitle={t("case.atlas.subtitle")}
      eyebrow={t("case.atlas.eyebrow")}
      nav={nav}
      search={store.searchQuery}
      onSearch={store.setSearch}
      searchPlaceholder={t("case.filter.search")}
      actions={
        local ? (
          <Button icon="folder_open" onClick={() => void openFolder()} data-testid="open-case-folder">
            {t("case.local.openDirectory")}
          </Button>
        ) : undefined
      }
    >
      <div className="flex flex-col gap-4 p-6" data-testid="cases-page">
        {openFailed && (
          <p role="alert" className="text-sm text-danger">
            {t("case.local.openDirectoryFailed")}
          </p>
        )}
        {catalog && catalog.state !== "ready" && catalog.state !== "not_loaded" && (
          <div
            data-testid="catalog-banner"
            data-state={catalog.state}
            role={catalog.state === "error" ? "alert" : "status"}
            className={cx(
              "flex items-center gap-3 rounded-kor border px-3 py-2 text-sm",
              catalog.state === "error" ? "border-danger/40 bg-danger/10 text-danger" : "border-line bg-raised text-ink-dim",
            )}
          >
            {catalog.state === "refreshing" ? (
              <>
                <Spinner size={14} label={t("case.catalog.refreshing")} />
                {t("case.catalog.refreshing")}
              </>
            ) : (
              <>
                <Icon name="error" className="!text-[18px]" />
                <span className="flex-1">{t("case.catalog.error", { error: catalog.error ?? "" })}</span>
                <Button size="sm" onClick={() => void store.refreshCatalog()} data-testid="catalog-retry">
                  {t("case.catalog.retry")}
                </Button>
              </>
            )}
          </div>
        )}
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap items-center gap-2" role="group" aria-label={t("case.filter.category")}>
            <span className="kor-micro-label w-20">{t("case.filter.category")}</span>
            {["all", ...store.availableCategories].map((c) => (
              <FilterChip key={c} testId={`case-category-${c}`} active={store.selectedCategory === c} label={categoryLabel(c)} count={countCategory(c)} onClick={() => store.setCategory(c)} />
            ))}
          </div>
          <div className="flex flex-wrap items-center gap-2" role="group" aria-label={t("case.filter.difficulty")}>
            <span className="kor-micro-label w-20">{t("case.filter.difficulty")}</span>
            {DIFFICULTIES.map((d) => (
              <FilterChip key={d} testId={`case-difficulty-${d}`} active={store.selectedDifficulty === d} label={t(`case.difficulty.${d}`)} count={countDifficulty(d)} onClick={() => store.setDifficulty(d)} />
            ))}
          </div>
        </div>
        {store.error && store.cases.length > 0 && (
          <p role="alert" className="text-sm text-danger">
            {store.error}
          </p>
        )}
        {content}
      </div>
      {chosen && <CreateCaseDialog store={store} item={chosen} onClose={() => setChosen(null)} />}
    </ProductShell>
  );
});
