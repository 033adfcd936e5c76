import { describe, expect, it } from "vitest";
import { memoryPageHost } from "../pageStorage";
import {
  BROWSER_DEFAULT_FALLBACK,
  BROWSER_DEFAULT_URL_KEY,
  browserUrlHost,
  normalizeBrowserUrl,
  paneBrowserUrl,
  readBrowserDefaultUrl,
  writeBrowserDefaultUrl,
} from "./browserSettings";

const long = "a".repeat(10_000);

describe("normalizeBrowserUrl", () => {
  it.each([
    ["", BROWSER_DEFAULT_FALLBACK],
    ["  ", BROWSER_DEFAULT_FALLBACK],
    ["example.com", "https://example.com"],
    ["  example.com/path?q=1  ", "https://example.com/path?q=1"],
    ["exa mple.com", "https://exa mple.com"],
    ["HTTP://X", "HTTP://X"],
    ["http://127.0.0.1:8080/", "http://127.0.0.1:8080/"],
    ["HtTpS://example.com", "HtTpS://example.com"],
    ["about:blank", "about:blank"],
    ["ABOUT:blank", "ABOUT:blank"],
    ["data:text/html,<p>x</p>", "data:text/html,<p>x</p>"],
    ["bücher.example", "https://bücher.example"],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
    ["file:///etc/passwd", "https://file:///etc/passwd"],
    ["localhost:3000", "https://localhost:3000"],
    [long, `https://${long}`],
  ])("%j -> %j", (raw, expected) => {
    expect(normalizeBrowserUrl(raw)).toBe(expected);
  });
});

describe("default start page", () => {
  it.each([
    // written, stored afterwards (undefined: nothing stored), read back
    ["example.com", "https://example.com", "https://example.com"],
    ["about:blank", "about:blank", "about:blank"],
    ["http://127.0.0.1:3000/", "http://127.0.0.1:3000/", "http://127.0.0.1:3000/"],
    ["bücher.example", "https://bücher.example", "https://bücher.example"],
    ["localhost:3000", "https://localhost:3000", "https://localhost:3000"],
    ["ftp://files.example/", undefined, BROWSER_DEFAULT_FALLBACK],
    ["mailto:a@b.example", undefined, BROWSER_DEFAULT_FALLBACK],
    ["javascript:alert(1)", undefined, BROWSER_DEFAULT_FALLBACK],
    ["JavaScript:alert(1)", undefined, BROWSER_DEFAULT_FALLBACK],
    ["file:///etc/passwd", undefined, BROWSER_DEFAULT_FALLBACK],
    ["data:text/html,x", undefined, BROWSER_DEFAULT_FALLBACK],
    ["exa mple.com", undefined, BROWSER_DEFAULT_FALLBACK],
  ])("writing %j stores %j and reads %j", (written, stored, read) => {
    const host = memoryPageHost();
    expect(writeBrowserDefaultUrl(written, host)).toBe(stored !== undefined);
    expect(host.values.get(BROWSER_DEFAULT_URL_KEY)).toBe(stored);
    expect(readBrowserDefaultUrl(host)).toBe(read);
  });

  it("an empty text removes the stored page; a refused one keeps it", () => {
    const host = memoryPageHost({ [BROWSER_DEFAULT_URL_KEY]: "https://kept.example/" });
    expect(writeBrowserDefaultUrl("javascript:alert(1)", host)).toBe(false);
    expect(readBrowserDefaultUrl(host)).toBe("https://kept.example/");
    expect(writeBrowserDefaultUrl("   ", host)).toBe(true);
    expect(host.values.has(BROWSER_DEFAULT_URL_KEY)).toBe(false);
    expect(readBrowserDefaultUrl(host)).toBe(BROWSER_DEFAULT_FALLBACK);
  });

  it.each([
    ["", BROWSER_DEFAULT_FALLBACK],
    ["javascript:alert(1)", BROWSER_DEFAULT_FALLBACK],
    ["ftp://files.example/", BROWSER_DEFAULT_FALLBACK],
    ["file:///etc/passwd", BROWSER_DEFAULT_FALLBACK],
    ["example.org", "https://example.org"],
  ])("a stored %j reads as %j", (stored, read) => {
    expect(readBrowserDefaultUrl(memoryPageHost({ [BROWSER_DEFAULT_URL_KEY]: stored }))).toBe(read);
  });

  it("storage that throws reads as the fallback and ignores writes", () => {
    const host = {
      storage: {
        getItem: () => {
          throw new Error("denied");
        },
        setItem: () => {
          throw new Error("denied");
        },
      },
      notify: () => {},
    };
    expect(readBrowserDefaultUrl(host)).toBe(BROWSER_DEFAULT_FALLBACK);
    expect(() => writeBrowserDefaultUrl("example.com", host)).not.toThrow();
  });
});

describe("the pane's rules", () => {
  it("blank text opens the default start page, other text is normalised", () => {
    const host = memoryPageHost({ [BROWSER_DEFAULT_URL_KEY]: "https://start.example/" });
    expect(paneBrowserUrl("  ", host)).toBe("https://start.example/");
    expect(paneBrowserUrl(null, host)).toBe("https://start.example/");
    expect(paneBrowserUrl("docs.example", host)).toBe("https://docs.example");
  });

  it.each([
    ["http://127.0.0.1:8123/page", "127.0.0.1:8123"],
    ["https://example.com/", "example.com"],
    ["https://bücher.example/", "xn--bcher-kva.example"],
    ["about:blank", "about:blank"],
    ["not a url", "not a url"],
  ])("the notice names %j as %j", (url, host) => {
    expect(browserUrlHost(url)).toBe(host);
  });
});

