// The toolkit's reader on raw appended data written on the lines of its
// neighbouring tags (the reader's appended path needs a DOM: jsdom).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import { NOT_POLYDATA, cellCount, parsePolyData, withAppendedLineBreaks } from "./polyDataOps";
import { PRINTABLE_LIMIT } from "./printableText";

const PLAIN = `<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian"><PolyData><Piece NumberOfPoints="1" NumberOfPolys="0">
<Points><DataArray type="Float32" NumberOfComponents="3" format="ascii">0 0 0</DataArray></Points></Piece></PolyData></VTKFile>`;

describe("raw appended data on its neighbours' lines", () => {
  // A triangle whose appended block follows "<AppendedData encoding="raw">_" on the line of
  // "</PolyData>" and ends right before "</AppendedData>"; its point scalar V is 1.5, 10, -2.25.
  const inline = new Uint8Array(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "fixtures", "inline-appended.vtp")));
  const latin1 = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);

  test("the file is read with its points, triangle and point array", () => {
    const data = parsePolyData(inline);
    expect(data.getNumberOfPoints()).toBe(3);
    expect(cellCount(data.getPolys())).toBe(1);
    expect(Array.from(data.getPointData().getArrayByName("V")!.getData())).toEqual([1.5, 10, -2.25]);
    expect(Array.from(data.getPoints().getData())).toEqual([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  });

  test("line breaks go before both tags only, and the data block keeps every byte", () => {
    const fixed = withAppendedLineBreaks(inline);
    expect(fixed.length).toBe(inline.length + 2);
    const text = latin1(fixed);
    expect(text).toContain('</PolyData>\n<AppendedData encoding="raw">_');
    expect(text).toContain("\n</AppendedData></VTKFile>");
    const block = (t: string) => t.slice(t.indexOf(">_") + 2, t.lastIndexOf("</AppendedData>")).replace(/\n$/, "");
    expect(block(text)).toBe(block(latin1(inline)));
    // Already on lines of their own (and a file without appended data): unchanged.
    expect(withAppendedLineBreaks(fixed)).toBe(fixed);
    const ascii = new TextEncoder().encode(PLAIN);
    expect(withAppendedLineBreaks(ascii)).toBe(ascii);
  });

  test("a block the reader does not take for appended data fails with a printable reason", () => {
    // Single quotes: the reader parses the block as XML, and the "<" in it makes the parser quote the bytes around.
    const text = latin1(inline).replace('encoding="raw">_', "encoding='raw'>_\u0000<\u0001\u0002");
    const unknown = Uint8Array.from(text, (c) => c.charCodeAt(0));
    let message = "";
    try {
      parsePolyData(unknown);
    } catch (error) {
      message = (error as Error).message;
    }
    expect(message.startsWith(NOT_POLYDATA)).toBe(true);
    expect(message).not.toMatch(/[\u0000-\u0008\u000e-\u001f\u007f-\u009f\ufffd]/);
    expect(message.length).toBeLessThanOrEqual(NOT_POLYDATA.length + 2 + PRINTABLE_LIMIT);
  });
});
