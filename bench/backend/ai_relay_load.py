#!/usr/bin/env python3
"""Load figures of the AI relay and the client error folder, on loopback only.

Starts ombrelix-backend on a temporary data folder and a stand-in chat service
in this process, then (1) runs 32 concurrent streamed chats and reports, per
chat, the delay between the stand-in sending its first event and the client
receiving it, and the backend's resident memory growth; (2) posts 10 000
client error reports and reports the folder's file count and size.
Usage: ai_relay_load.py path/to/ombrelix-backend
"""
import http.client
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHATS = 32
EVENTS = 200
REPORTS = 10000


class StandIn(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    first_sent = {}

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chat = body["messages"][0]
        for i in range(EVENTS):
            payload = ("data: {\"i\":%d,\"pad\":\"%s\"}\n\n" % (i, "x" * 200)).encode()
            if i == 0:
                StandIn.first_sent[chat] = time.monotonic()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(payload), payload))
            self.wfile.flush()
            time.sleep(0.002)
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def main():
    backend = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ai-relay-load-")
    root = os.path.join(work, "projects")
    os.makedirs(root)
    upstream = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StandIn)
    threading.Thread(target=upstream.serve_forever, daemon=True).start()
    log = open(os.path.join(work, "backend.log"), "w")
    proc = subprocess.Popen([backend, "--data-dir", root, "--port", "0"], stdout=log, stderr=log)
    port = 0
    deadline = time.monotonic() + 60
    while not port and time.monotonic() < deadline:
        m = re.search(r"msg=listening.*addr=127\.0\.0\.1:(\d+)", open(log.name).read())
        port = int(m.group(1)) if m else 0
        time.sleep(0.05)
    try:
        c = http.client.HTTPConnection("127.0.0.1", port)
        c.request("PUT", "/api/ai/config", json.dumps({"api_key": "sk-load-test-key-000",
                  "base_url": "http://127.0.0.1:%d/v1" % upstream.server_port}))
        assert c.getresponse().status == 200
        before = rss_kib(proc.pid)
        delays, peak = {}, [before]

        def chat(n):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            conn.request("POST", "/api/ai/chat", json.dumps({"messages": [n], "stream": True}),
                         {"Content-Type": "application/json"})
            r = conn.getresponse()
            r.read1(1)
            delays[n] = time.monotonic()
            while r.read1(65536):
                pass

        threads = [threading.Thread(target=chat, args=(n,)) for n in range(CHATS)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            peak.append(rss_kib(proc.pid))
            time.sleep(0.05)
        lag = [(delays[n] - StandIn.first_sent[n]) * 1000 for n in range(CHATS)]
        print("streamed chats: %d, first-byte lag ms: median %.1f, max %.1f" %
              (CHATS, sorted(lag)[len(lag) // 2], max(lag)))
        print("backend RSS KiB: before %d, peak %d, growth %.1f MiB" %
              (before, max(peak), (max(peak) - before) / 1024))

        c = http.client.HTTPConnection("127.0.0.1", port)
        start = time.monotonic()
        for i in range(REPORTS):
            c.request("POST", "/api/client-errors", json.dumps({"message": "report %d" % i, "stack": "s" * 2000}),
                      {"Content-Type": "application/json"})
            r = c.getresponse()
            r.read()
            assert r.status == 202, r.status
        folder = os.path.join(root, "logs", "client-errors")
        files = os.listdir(folder)
        size = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
        print("client error reports: %d posted in %.1f s, folder: %d files, %.2f MiB" %
              (REPORTS, time.monotonic() - start, len(files), size / 1048576))
    finally:
        proc.terminate()
        proc.wait()
        upstream.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("loadavg: " + open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
