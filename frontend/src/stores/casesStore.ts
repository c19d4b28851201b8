// The case library: the case summaries and the library's status, the filters,
// the catalog refresh with its status polling, and projects made from cases.
import { makeAutoObservable, runInAction } from "mobx";
import { errorText } from "../api/client";
import { createProjectFromCase, getCaseStatus, listCases, refreshCaseCatalog } from "../api/routes";
import { createIntervalPoller, type IntervalPoller } from "../authoring/intervalPoller";

export type CatalogState = "not_loaded" | "refreshing" | "ready" | "error";

export interface CaseSummary {
  case_id: string;
  name: string;
  description: string;
  category: string;
  difficulty: string;
  tags: string[];
  preview_image: boolean;
  cache_state: string;
  package_size_bytes: number | null;
}

export interface CaseStatus {
  exists: boolean;
  root: string;
  catalog?: { state: CatalogState; error?: string };
}

export const CATALOG_POLL_MS = 1_000;
/** Status reads that may fail in a row before the polling gives up and says so. */
export const CATALOG_POLL_FAILURE_LIMIT = 10;

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function normalizeCase(raw: Record<string, unknown>): CaseSummary {
  const size = raw.package_size_bytes;
  return {
    case_id: text(raw.case_id),
    name: text(raw.name),
    description: text(raw.description),
    category: text(raw.category),
    difficulty: text(raw.difficulty),
    tags: Array.isArray(raw.tags) ? raw.tags.filter((t): t is string => typeof t === "string") : [],
    preview_image: Boolean(raw.preview_image),
    cache_state: text(raw.cache_state),
    package_size_bytes: typeof size === "number" && Number.isFinite(size) ? size : null,
  };
}

function normalizeStatus(raw: Record<string, unknown> | null | undefined): CaseStatus {
  const catalog = raw?.catalog as { state?: unknown; error?: unknown } | null | undefined;
  return {
    exists: raw?.exists === true,
    root: text(raw?.root),
    ...(catalog && typeof catalog === "object" ? { catalog: { state: (text(catalog.state) || "not_loaded") as CatalogState, error: text(catalog.error) } } : {}),
  };
}

/** "—" without a size; whole kilobytes (at least 1) below 1 MiB; else megabytes with one decimal. */
export function formatPackageSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return "—";
  if (bytes < 1024 * 1024) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The cases of the category and difficulty (unless "all") whose name, description or a tag holds the search text. */
export function filterCases(cases: readonly CaseSummary[], category: string, difficulty: string, search: string): CaseSummary[] {
  const needle = search.trim().toLowerCase();
  return cases.filter(
    (c) =>
      (category === "all" || c.category === category) &&
      (difficulty === "all" || c.difficulty === difficulty) &&
      (!needle || c.name.toLowerCase().includes(needle) || c.description.toLowerCase().includes(needle) || c.tags.some((t) => t.toLowerCase().includes(needle))),
  );
}

export class CasesStore {
  cases: CaseSummary[] = [];
  loading = false;
  error: string | null = null;
  caseStatus: CaseStatus | null = null;
  selectedCategory = "all";
  selectedDifficulty = "all";
  searchQuery = "";
  creatingCaseId: string | null = null;
  catalogPollTimer: ReturnType<typeof setTimeout> | null = null;

  private poller: IntervalPoller | null = null;
  private disposed = false;

  constructor() {
    makeAutoObservable<this, "poller" | "disposed">(this, { poller: false, disposed: false, catalogPollTimer: false }, { autoBind: true });
  }

  get filteredCases(): CaseSummary[] {
    return filterCases(this.cases, this.selectedCategory, this.selectedDifficulty, this.searchQuery);
  }

  get availableCategories(): string[] {
    return [...new Set(this.cases.map((c) => c.category).filter(Boolean))].sort();
  }

  setCategory(value: string): void {
    this.selectedCategory = value;
  }

  setDifficulty(value: string): void {
    this.selectedDifficulty = value;
  }

  setSearch(value: string): void {
    this.searchQuery = value;
  }

  async loadCases(): Promise<void> {
    this.loading = true;
    this.error = null;
    try {
      const [cases, status] = await Promise.all([listCases(), getCaseStatus()]);
      if (this.disposed) return;
      runInAction(() => {
        this.cases = cases.map(normalizeCase);
        this.caseStatus = normalizeStatus(status);
      });
      if (this.caseStatus?.catalog) await this.refreshCatalog();
    } catch (error) {
      if (this.disposed) return;
      runInAction(() => (this.error = errorText(error) || "Failed to load cases"));
    } finally {
      if (!this.disposed) runInAction(() => (this.loading = false));
    }
  }

  /** Reloads only the list, after the catalog became ready. */
  private async reloadList(): Promise<void> {
    try {
      const cases = await listCases();
      if (!this.disposed) runInAction(() => (this.cases = cases.map(normalizeCase)));
    } catch (error) {
      if (!this.disposed) runInAction(() => (this.error = errorText(error) || "Failed to load cases"));
    }
  }

  async createFromCase(caseId: string, name: string): Promise<string | null> {
    this.creatingCaseId = caseId;
    this.error = null;
    try {
      const made = await createProjectFromCase(caseId, name);
      return made?.projectId ?? null;
    } catch (error) {
      if (!this.disposed) runInAction(() => (this.error = errorText(error) || "Failed to create project from case"));
      return null;
    } finally {
      if (!this.disposed) runInAction(() => (this.creatingCaseId = null));
    }
  }

  async refreshCatalog(): Promise<void> {
    if (this.disposed) return;
    if (this.caseStatus?.catalog?.state !== "refreshing") {
      try {
        await refreshCaseCatalog();
      } catch {
        // The status read that follows reports how the refresh went.
      }
      if (this.disposed) return;
    }
    this.startCatalogPolling();
  }

  private startCatalogPolling(): void {
    this.poller?.stop();
    this.poller = createIntervalPoller({
      intervalMs: CATALOG_POLL_MS,
      immediate: true,
      maxRetries: CATALOG_POLL_FAILURE_LIMIT,
      onTimerChange: (timer) => (this.catalogPollTimer = timer),
      tick: async () => {
        const status = normalizeStatus(await getCaseStatus());
        if (this.disposed) return "stop";
        runInAction(() => (this.caseStatus = status));
        if (status.catalog?.state === "refreshing") return undefined;
        if (status.catalog?.state === "ready") await this.reloadList();
        return "stop";
      },
      onRetriesExhausted: (error) => {
        if (this.disposed) return;
        runInAction(() => {
          this.caseStatus = { exists: this.caseStatus?.exists ?? false, root: this.caseStatus?.root ?? "", catalog: { state: "error", error: errorText(error) } };
        });
      },
    });
    this.poller.start();
  }

  /** Stops the polling; the store does nothing afterwards. */
  dispose(): void {
    this.disposed = true;
    this.poller?.stop();
    this.poller = null;
  }
}
