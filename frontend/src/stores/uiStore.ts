// Display preferences, theme application and backend health.
import { makeAutoObservable, runInAction } from "mobx";
import { checkUpdate, getHealth } from "../api/routes";
import type { UpdateInfo } from "../bootstrap/update";
import { inShell, invokeCommand } from "../bootstrap/shell";
import { dictionaryLoaded, isLanguage, loadDictionary, type Language } from "../i18n/translate";

export type Theme = "light" | "dark" | "system";
export type Palette = "field" | "brand";

const THEMES: readonly Theme[] = ["light", "dark", "system"];
const PALETTES: readonly Palette[] = ["field", "brand"];

/** Outside the shell the chosen language is kept in the page's local storage under this key. */
export const BROWSER_LANGUAGE_KEY = "ombrelix.language";

/** The page's local storage, or null where it is refused (private modes, sandboxed frames). */
function browserStorage(): Storage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

export const HEALTH_INTERVAL_MS = 5_000;
export const HEALTH_FAILURE_LIMIT = 3;

export interface HealthDeps {
  [name: string]: { name?: string; ok?: boolean; path?: string; message?: string; driver?: string } | undefined;
}

export class UiStore {
  theme: Theme = "dark";
  palette: Palette = "field";
  language: Language = "zh";
  /** Whether the stored preferences have been read (at once outside the shell, also after a failed
   * read): until then the language may not yet be the user's, and the frame shows no texts. */
  preferencesLoaded = false;
  private languageRequest = 0;

  healthy = false;
  healthDeps: HealthDeps | null = null;
  desktopEnv: string | null = null;

  updateInfo: UpdateInfo | null = null;
  updateAvailable = false;
  updateChecking = false;
  updateDismissed = false;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  applyTheme(): void {
    const root = document.documentElement;
    const prefersDark = typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
    const dark = this.theme === "dark" || (this.theme === "system" && prefersDark);
    root.classList.toggle("dark", dark);
    root.setAttribute("data-theme-palette", this.palette);
  }

  async loadUserPreferences(): Promise<void> {
    try {
      if (!inShell()) {
        const language = browserStorage()?.getItem(BROWSER_LANGUAGE_KEY);
        if (isLanguage(language)) await this.useLanguage(language);
        return;
      }
      const stored = await invokeCommand<Record<string, unknown> | null>("get_user_preferences");
      runInAction(() => {
        if (THEMES.includes(stored?.theme as Theme)) this.theme = stored!.theme as Theme;
        if (PALETTES.includes(stored?.palette as Palette)) this.palette = stored!.palette as Palette;
        this.applyTheme();
      });
      if (isLanguage(stored?.language)) await this.useLanguage(stored!.language);
    } catch (error) {
      console.warn("load user preferences failed:", error);
    } finally {
      runInAction(() => {
        this.preferencesLoaded = true;
      });
    }
  }

  /** Inside the shell the three preferences go to its settings; outside it only the language is kept, in local storage. */
  async saveUserPreferences(): Promise<void> {
    if (!inShell()) {
      try {
        browserStorage()?.setItem(BROWSER_LANGUAGE_KEY, this.language);
      } catch (error) {
        console.warn("save the language failed:", error);
      }
      return;
    }
    try {
      await invokeCommand("set_user_preferences", {
        preferences: { theme: this.theme, palette: this.palette, language: this.language },
      });
    } catch (error) {
      console.warn("save user preferences failed:", error);
    }
  }

  setTheme(value: Theme): void {
    this.theme = value;
    this.applyTheme();
    void this.saveUserPreferences();
  }

  setPalette(value: Palette): void {
    this.palette = value;
    this.applyTheme();
    void this.saveUserPreferences();
  }

  setLanguage(value: Language): void {
    void this.useLanguage(value).then(() => this.saveUserPreferences());
  }

  /** The language once its texts are at hand: at once when they are, else after their module loaded
   * (a failed load keeps the language shown). */
  async useLanguage(value: Language): Promise<void> {
    const request = ++this.languageRequest;
    if (!dictionaryLoaded(value)) {
      try {
        await loadDictionary(value);
      } catch (error) {
        console.warn(`loading the ${value} texts failed:`, error);
        return;
      }
    }
    // A later choice made while this one's texts loaded wins.
    if (request !== this.languageRequest) return;
    runInAction(() => {
      this.language = value;
    });
  }

  /** Asks the backend for a newer version; a failed check leaves the previous information. */
  async checkForUpdates(signal?: AbortSignal): Promise<void> {
    this.updateChecking = true;
    try {
      const info = (await checkUpdate(signal)) as UpdateInfo;
      runInAction(() => {
        this.updateInfo = info;
        this.updateAvailable = info?.update_available === true && !info.error;
        if (info?.update_available) this.updateDismissed = false;
      });
    } catch {
      // Silent: the About page offers the check again.
    } finally {
      runInAction(() => (this.updateChecking = false));
    }
  }

  dismissUpdate(): void {
    this.updateDismissed = true;
  }

  /** One GET of /api/health; returns whether the backend is healthy. */
  async checkHealth(signal?: AbortSignal): Promise<boolean> {
    try {
      const health = await getHealth(signal);
      if (signal?.aborted) return this.healthy;
      runInAction(() => {
        this.healthy = health?.status === "ok";
        this.healthDeps = (health?.deps as HealthDeps) ?? null;
        this.desktopEnv = (health?.desktop_env as string) ?? null;
      });
    } catch {
      if (signal?.aborted) return this.healthy;
      runInAction(() => {
        this.healthy = false;
        this.healthDeps = null;
        this.desktopEnv = null;
      });
    }
    return this.healthy;
  }

  /**
   * Checks at once, then 5 s after each completed check (never overlapping).
   * Three failures in a row restart the desktop program, in the shell only.
   * Returns the stop function.
   */
  startHealthMonitoring(): () => void {
    let stopped = false;
    let failures = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let inFlight: AbortController | undefined;

    const schedule = () => {
      if (!stopped) timer = setTimeout(tick, HEALTH_INTERVAL_MS);
    };
    const tick = async () => {
      timer = undefined;
      inFlight = new AbortController();
      const signal = inFlight.signal;
      const ok = await this.checkHealth(signal);
      if (stopped || signal.aborted) return;
      failures = ok ? 0 : failures + 1;
      if (failures >= HEALTH_FAILURE_LIMIT && inShell()) {
        try {
          await invokeCommand("restart_app");
          return;
        } catch (error) {
          console.error("Automatic desktop restart failed", error);
          failures = 0;
        }
      }
      schedule();
    };
    void tick();
    return () => {
      stopped = true;
      inFlight?.abort();
      if (timer !== undefined) clearTimeout(timer);
    };
  }
}
