// The full installer update through the shell's updater and process plugins.
// Both plugin modules are loaded here on first use, so that neither is part of
// the main module; each failure names its step.
import { inShell } from "./shell";

export type ProgressCallback = (percent: number) => void;

const loadUpdater = () => import("./updater/index");
const loadProcess = () => import("./process/index");

async function step<T>(prefix: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    throw new Error(prefix + (error instanceof Error ? error.message : String(error)));
  }
}

/** Checks, downloads and installs the signed package, reporting 0 to 100, then relaunches the program. */
export async function installFullUpdate(onProgress: ProgressCallback): Promise<void> {
  if (!inShell()) throw new Error("desktop updater unavailable");
  const updater = await step("updater 插件加载失败: ", loadUpdater);
  const process = await step("process 插件加载失败: ", loadProcess);
  const update = await step("更新检查失败: ", () => updater.check());
  if (!update) throw new Error("没有可用的更新");
  let total = 0;
  let count = 0;
  await step("下载安装失败: ", () =>
    update.downloadAndInstall((event) => {
      if (event.event === "Started") {
        total = event.data.contentLength ?? 0;
        count = 0;
        onProgress(0);
      } else if (event.event === "Progress") {
        count += event.data.chunkLength;
        if (total > 0) onProgress(Math.min(Math.round((count / total) * 100), 100));
      } else {
        onProgress(100);
      }
    }),
  );
  await process.relaunch();
}
