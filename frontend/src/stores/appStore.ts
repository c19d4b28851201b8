// The application's stores, created once.
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { translate, type Translator } from "../i18n/translate";
import { AiStore } from "./aiStore";
import { ProjectsStore } from "./projectsStore";
import { TourStore } from "./tourStore";
import { UiStore } from "./uiStore";
import { WorkspaceTabsStore } from "./workspaceTabsStore";

export class AppStore {
  readonly ui = new UiStore();
  /** Reads the language at each call (for stores and texts built outside views). */
  readonly t: Translator = (key, values) => translate(this.ui.language, key, values);
  readonly tabs = new WorkspaceTabsStore(this.t);
  readonly projects = new ProjectsStore(this.tabs, this.t);
  readonly ai = new AiStore();
  readonly tour = new TourStore(this.ui, () => this.ai.closePanel());

  constructor() {
    setInterfaceLanguageSource(() => this.ui.language);
    if (typeof document !== "undefined") this.ui.applyTheme();
  }
}

export const appStore = new AppStore();
