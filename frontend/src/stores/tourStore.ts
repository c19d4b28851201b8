// Guided-tour state; the overlay and its steps are drawn by views/startup/GuidedTour.
import { makeAutoObservable, runInAction } from "mobx";
import { inShell, invokeCommand } from "../bootstrap/shell";
import type { UiStore } from "./uiStore";

export type TourPage = "list" | "detail";

export class TourStore {
  completed = false;
  open = false;
  page: TourPage = "list";
  stepIndex = 0;

  constructor(
    private readonly ui: UiStore,
    private readonly closeAiPanel: () => void = () => {},
  ) {
    makeAutoObservable<this, "ui" | "closeAiPanel">(this, { ui: false, closeAiPanel: false }, { autoBind: true });
  }

  async load(): Promise<void> {
    if (!inShell()) return;
    try {
      const prefs = await invokeCommand<{ tour_completed?: boolean } | null>("get_user_preferences");
      runInAction(() => (this.completed = prefs?.tour_completed === true));
    } catch (error) {
      console.warn("load tour state failed:", error);
    }
  }

  start(page: TourPage): void {
    this.closeAiPanel();
    this.page = page;
    this.stepIndex = 0;
    this.open = true;
  }

  /** A new page restarts at its first step. */
  setPage(page: TourPage): void {
    if (page !== this.page) this.stepIndex = 0;
    this.page = page;
  }

  setStep(index: number): void {
    this.stepIndex = index;
  }

  stop(): void {
    this.open = false;
  }

  async markCompleted(): Promise<void> {
    this.completed = true;
    this.open = false;
    if (!inShell()) return;
    try {
      await invokeCommand("set_user_preferences", {
        preferences: { theme: this.ui.theme, palette: this.ui.palette, language: this.ui.language, tour_completed: true },
      });
    } catch (error) {
      console.warn("save tour state failed:", error);
    }
  }
}
