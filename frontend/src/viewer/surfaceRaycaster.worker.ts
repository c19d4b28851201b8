// The surface raycaster's background index builder: answers each message
// {points, polys, cellIdOffset} once with the built index, handing its three
// buffers over without copying, and keeps no state between messages.
import { buildSurfaceIndex, type SurfaceMesh } from "./surfaceIndex";

const scope = self as unknown as {
  addEventListener(type: "message", listener: (event: MessageEvent<SurfaceMesh>) => void): void;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.addEventListener("message", (event) => {
  const snapshot = buildSurfaceIndex(event.data);
  scope.postMessage(snapshot, [snapshot.triangles.buffer, snapshot.nodes.buffer, snapshot.ids.buffer]);
});
