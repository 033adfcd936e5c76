import { describe, expect, it, vi } from "vitest";
import { errorReport, errorText } from "../components/AppErrorBoundary";
import { isDebugFlagOn } from "../services/debugLog";
import { summarizeWindow } from "../services/perfHud";
import { relayToken } from "../platform/websocketTransport";
import { arrayBufferToBase64 } from "./base64";
import { esc } from "./esc";
import { formatSize } from "./formatSize";
import { platformMarks } from "./platformInfo";
import { randomId } from "./randomId";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [1073741823, "1024.0 MB"],
    [1073741824, "1.00 GB"],
    [5 * 1073741824 + 1073741824 / 4, "5.25 GB"],
  ])("%d bytes reads %s", (n, text) => {
    expect(formatSize(n)).toBe(text);
  });
});

describe("esc", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [42, "42"],
    ['<a href="x">&</a>', "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"],
    ["&lt;", "&amp;lt;"],
    ["it's", "it's"],
  ])("%s becomes %s", (value, text) => {
    expect(esc(value)).toBe(text);
  });
});

describe("randomId", () => {
  it("uses the platform's UUID and falls back to a time-based id", () => {
    expect(randomId({ randomUUID: () => "uuid-1" })).toBe("uuid-1");
    // The page's own crypto is the default source (Node 18 has none of its own, so give one).
    vi.stubGlobal("crypto", { randomUUID: () => "uuid-global" });
    try {
      expect(randomId()).toBe("uuid-global");
    } finally {
      vi.unstubAllGlobals();
    }
    const fallback = randomId({});
    expect(fallback).toMatch(/^trell-[0-9a-z]+-[0-9a-z]{1,8}$/);
    expect(fallback.split("-")[1]).toBe(parseInt(fallback.split("-")[1], 36).toString(36));
  });
});

describe("arrayBufferToBase64", () => {
  it("equals the base64 of the whole buffer across slice boundaries", () => {
    for (const size of [0, 1, 2, 3, 0x8000 - 1, 0x8000, 0x8000 + 1, 3 * 0x8000 + 2]) {
      const bytes = new Uint8Array(size).map((_, i) => (i * 131 + 7) & 0xff);
      let binary = "";
      for (const b of bytes) binary += String.fromCharCode(b);
      expect(arrayBufferToBase64(bytes.buffer)).toBe(btoa(binary));
    }
  });
});

describe("platform marks", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit", "MacIntel", [], "24px"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux x86_64", ["platform-windows", "platform-linux"], "0px"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", "Win32", ["platform-windows"], "0px"],
  ])("%s", (userAgent, platform, classes, inset) => {
    expect(platformMarks({ userAgent, platform })).toEqual({ classes, titlebarTopInset: inset });
  });
});

describe("debug flag", () => {
  it.each([
    [" On ", true],
    ["1", true],
    ["TRUE", true],
    ["yes", true],
    ["0", false],
    ["off", false],
    ["", false],
    [null, false],
  ])("%j turns logging on: %s", (value, on) => {
    expect(isDebugFlagOn(value)).toBe(on);
  });
});

describe("error screen texts", () => {
  it.each([
    [new Error("  boom  "), "boom"],
    [new Error("   "), "Unknown renderer error"],
    ["  plain text ", "plain text"],
    ["   ", "Unknown renderer error"],
    [{ message: "not an error" }, "Unknown renderer error"],
    [undefined, "Unknown renderer error"],
  ])("%j shows %s", (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it("copies the message and, when there is one, the stack", () => {
    const error = new Error("boom");
    error.stack = "Error: boom\n    at render";
    expect(errorReport(error)).toBe("message: boom\n\nstack:\nError: boom\n    at render");
    expect(errorReport("plain")).toBe("message: plain");
  });
});

describe("performance overlay lines", () => {
  it("writes padded measures and colours the border by frame rate", () => {
    const good = summarizeWindow({ frames: 60, sum: 1000, worst: 20.4, janky: 3, elapsedMs: 1000, longTasks: 2, heapUsedBytes: 52428800 });
    expect(good.text).toBe("fps   60\nframe 16.7 / 20 ms\njank  5%\nlong  2/s\nheap  50 MB");
    expect(good.border).toBe("rgba(56, 217, 236, 0.28)");
    const slowWindow = { frames: 45, sum: 1000, worst: 40, janky: 45, elapsedMs: 1000, longTasks: null, heapUsedBytes: null };
    const slow = summarizeWindow(slowWindow);
    expect(slow.text).toBe("fps   45\nframe 22.2 / 40 ms\njank  100%");
    expect(slow.border).toBe("rgba(245, 191, 66, 0.6)");
    expect(summarizeWindow({ ...slowWindow, frames: 20 }).border).toBe("rgba(255, 95, 87, 0.7)");
  });
});

describe("relay token", () => {
  it.each([
    ["#token=abc123", "abc123"],
    ["#x=1&token=t", "t"],
    ["", null],
    ["#token=", null],
  ])("%s gives %s", (hash, token) => {
    expect(relayToken(hash)).toBe(token);
  });
});
