// The capacitor solved through the backend that an installed shell started:
// the backend is found among the processes by its program, its port read
// from its command line and its session token from its environment (the
// test's own user may read both). Prints the project's and the job's ids.
//   node installed_road.mjs <backend program>
import { readdirSync, readFileSync } from "node:fs";
import { solvedCapacitor } from "../../frontend/e2e/capacitor.mjs";

const program = process.argv[2];

function backendProcess() {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let argv;
    try {
      argv = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
    } catch {
      continue;
    }
    if (argv[0] !== program) continue;
    const port = argv[argv.indexOf("--port") + 1];
    const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
    const token = env.find((e) => e.startsWith("APP_SESSION_TOKEN="))?.slice("APP_SESSION_TOKEN=".length);
    if (port && token) return { baseUrl: `http://127.0.0.1:${port}`, token };
  }
  throw new Error(`no running ${program} with a port and a session token`);
}

const { projectId, jobId } = await solvedCapacitor({ backend: backendProcess() });
console.log(JSON.stringify({ projectId, jobId }));
