// Page start: error capture first, the shell's configuration, the workspace
// session, then the first render and the static splash removed.
import "./styles/index.css";
import { installGlobalErrorCapture } from "./bootstrap/errorCapture";
import { setAppConfig, type AppConfig } from "./bootstrap/config";
import { inShell, invokeCommand } from "./bootstrap/shell";
import { appStore } from "./stores/appStore";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { App } from "./views/App";
import { ErrorBoundary } from "./views/ErrorBoundary";

async function start(): Promise<void> {
  installGlobalErrorCapture();
  if (inShell()) {
    document.addEventListener("contextmenu", (event) => event.preventDefault(), true);
    try {
      setAppConfig(await invokeCommand<AppConfig>("get_app_config"));
    } catch (error) {
      console.warn("get_app_config failed:", error);
    }
  }
  const shown = await appStore.tabs.restoreSession(location.pathname);
  if (shown !== location.pathname) history.replaceState(history.state, "", shown + location.search + location.hash);
  appStore.tabs.observeSession();

  const root = document.getElementById("root");
  if (!root) throw new Error("root element not found");
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </ErrorBoundary>
    </StrictMode>,
  );
  document.getElementById("splash")?.remove();
}

void start();
