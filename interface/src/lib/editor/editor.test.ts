import { describe, expect, it } from "vitest";
import { basename, detectLanguageFromPath, directoryParts, toEditorModelPath } from "./language";
import { problemsFromMarkers, severityLabel } from "./problems";
import { isEditorSaveKey } from "./saveKey";
import { paneTabList } from "./tabs";
import { toEditorText, toFileText } from "./textLayout";
import { themeTokenForScopes } from "./tokenScopes";

describe("paths", () => {
  it.each([
    ["/src/App.TSX", "typescriptreact"],
    ["/a/b.ts", "typescript"],
    ["x.jsx", "javascriptreact"],
    ["/x.js", "javascript"],
    ["/etc/app.json", "json"],
    ["/readme.md", "markdown"],
    ["/s.scss", "css"],
    ["/i.html", "html"],
    ["/c.YML", "yaml"],
    ["/run.bash", "shell"],
    ["/q.sql", "sql"],
    ["/x/Makefile", "plaintext"],
    ["/x/file.ts.bak", "plaintext"],
  ])("%s is %s", (path, language) => expect(detectLanguageFromPath(path)).toBe(language));

  it("gives each session its own model address and one per path", () => {
    expect(toEditorModelPath("s1", "/etc/hosts")).toBe("file:///s1/etc/hosts");
    expect(toEditorModelPath("s1", "etc/hosts")).toBe(toEditorModelPath("s1", "/etc/hosts"));
    expect(toEditorModelPath("s2", "/etc/hosts")).not.toBe(toEditorModelPath("s1", "/etc/hosts"));
    // characters that would end the path part of an address stay inside it
    expect(toEditorModelPath("a/b", "/x#y?z")).toBe("file:///a%2Fb/x%23y%3Fz");
  });

  it.each([
    ["/etc/nginx/conf.d/site.conf", "site.conf", { lead: "/etc/nginx/", last: "conf.d" }],
    ["/etc/hosts", "hosts", { lead: "/", last: "etc" }],
    ["/hosts", "hosts", { lead: "/", last: null }],
    ["notes.txt", "notes.txt", { lead: "/", last: null }],
  ])("%s: name and folders", (path, name, dirs) => {
    expect(basename(path)).toBe(name);
    expect(directoryParts(path)).toEqual(dirs);
  });

  it("lists each tab once, without empty ones, the active file alone when none are listed", () => {
    expect(paneTabList(["/a", "", "/b", "/a"], "/b")).toEqual(["/a", "/b"]);
    expect(paneTabList(null, "/a")).toEqual(["/a"]);
    expect(paneTabList(null, null)).toEqual([]);
  });
});

describe("problems", () => {
  it("maps severities, hints and information reading as info", () => {
    expect([8, 4, 2, 1, 0].map(severityLabel)).toEqual(["error", "warning", "info", "info", "info"]);
  });

  it("keeps the first 8 markers in the editor's order", () => {
    const markers = Array.from({ length: 12 }, (_, i) => ({ severity: 8, message: `m${i}`, startLineNumber: i + 1, startColumn: 7 }));
    const problems = problemsFromMarkers(markers);
    expect(problems).toHaveLength(8);
    expect(problems[0]).toEqual({ severity: "error", message: "m0", lineNumber: 1, startColumn: 7 });
    expect(problems[7].message).toBe("m7");
  });
});

describe("the save key", () => {
  const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey" | "altKey", boolean>> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [key("s", { ctrlKey: true }), false, true],
    [key("S", { ctrlKey: true }), false, true],
    [key("s", { metaKey: true }), false, false],
    [key("s", { ctrlKey: true, metaKey: true }), false, false],
    [key("s", { ctrlKey: true, shiftKey: true }), false, false],
    [key("s", { ctrlKey: true, altKey: true }), false, false],
    [key("a", { ctrlKey: true }), false, false],
    [key("s", { metaKey: true }), true, true],
    [key("s", { ctrlKey: true }), true, false],
  ])("%j on macOS %s: %s", (event, mac, saves) => expect(isEditorSaveKey(event, mac)).toBe(saves));
});

describe("line endings and the byte order mark", () => {
  // [file as read, edit as a function of the editor's text, file as written]
  it.each([
    ["a\nb\nc\n", (t: string) => t.replace("b", "B"), "a\nB\nc\n"],
    ["\uFEFFa\r\nb\r\nc\r\n", (t: string) => t.replace("b", "B"), "\uFEFFa\r\nB\r\nc\r\n"],
    // mixed endings: untouched lines keep theirs, new lines take the editor's
    ["a\r\nb\nc\r\nd", (t: string) => t.replace("b", "B"), "a\r\nB\nc\r\nd"],
    ["a\r\nb\nc\r\nd", (t: string) => t.replace("c", "c\r\nnew"), "a\r\nb\nc\r\nnew\r\nd"],
    ["a\nb\r\nc\nd\n", (t: string) => t.replace("a\n", ""), "b\r\nc\nd\n"],
    ["a\nb\r\nc\nd\n", (t: string) => `top\n${t}`, "top\na\nb\r\nc\nd\n"],
    ["a\nb\r\nc", (t: string) => `${t}\nend`, "a\nb\r\nc\nend"],
    ["old\rmac\r", (t: string) => t.replace("mac", "MAC"), "old\rMAC\r"],
    ["", (t: string) => `${t}x`, "x"],
    ["\uFEFF", (t: string) => `${t}x`, "\uFEFFx"],
  ])("%j edited", (raw, edit, written) => {
    const { text, layout } = toEditorText(raw);
    expect(text).not.toContain("\uFEFF");
    expect(toFileText(layout, text, text)).toBe(raw);
    expect(toFileText(layout, text, edit(text))).toBe(written);
  });

  it("takes the editor's ending by majority", () => {
    expect(toEditorText("a\r\nb\r\nc\n").layout.eol).toBe("\r\n");
    expect(toEditorText("a\r\nb\nc\n").layout.eol).toBe("\n");
    expect(toEditorText("a\r\nb\nc\n").text).toBe("a\nb\nc\n");
  });
});

describe("grammar scopes", () => {
  it.each([
    [["source.ts", "storage.type.ts"], "keyword"],
    [["source.ts", "meta.var.expr.ts", "string.quoted.single.ts"], "string"],
    [["source.ts", "string.quoted.single.ts", "punctuation.definition.string.begin.ts"], "delimiter"],
    [["source.ts", "constant.numeric.decimal.ts"], "number"],
    [["source.ts", "meta.type.annotation.ts", "support.type.primitive.ts"], "type"],
    [["source.ts", "comment.line.double-slash.ts"], "comment"],
    [["source.ts", "meta.var.expr.ts"], ""],
    [["source.ts", "keywordish.ts"], ""],
  ])("%j -> %j", (scopes, token) => expect(themeTokenForScopes(scopes)).toBe(token));
});
