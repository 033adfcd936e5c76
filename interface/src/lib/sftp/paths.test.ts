import { describe, expect, it } from "vitest";
import type { SftpListItem } from "../../types/sftp";
import { dropKey, droppedPath, uniqueDroppedFiles } from "./drops";
import {
  editorFileKind,
  fileKind,
  isSafeLocalName,
  joinRemotePath,
  parentRemotePath,
  pathParts,
  resolvePathInput,
  sortItems,
  transferId,
  transferPercent,
  uploadRemotePath,
} from "./paths";

const item = (name: string, type: SftpListItem["type"] = "-"): SftpListItem => ({ name, type, size: 0 });

describe("remote paths", () => {
  it.each([
    ["/", "etc", "/etc"],
    ["/var/", "log", "/var/log"],
    ["/srv/app", "a.txt", "/srv/app/a.txt"],
    ["/tmp//", "x", "/tmp//x"],
    ["", "x", "/x"],
  ])("joinRemotePath(%j, %j) is %j", (base, name, want) => expect(joinRemotePath(base, name)).toBe(want));

  it.each([
    ["/var/log", "/var"],
    ["/var", "/"],
    ["/", "/"],
    ["a/b", "/a"],
    ["/a//b/", "/a"],
    ["", "/"],
  ])("parentRemotePath(%j) is %j", (path, want) => expect(parentRemotePath(path)).toBe(want));

  it("breadcrumbs start at the root and skip empty segments", () => {
    expect(pathParts("/")).toEqual([{ label: "/", path: "/" }]);
    expect(pathParts("//srv/app/")).toEqual([
      { label: "/", path: "/" },
      { label: "srv", path: "/srv" },
      { label: "app", path: "/srv/app" },
    ]);
  });

  it.each([
    ["", "/srv", "/"],
    ["   ", "/srv", "/"],
    [" /etc ", "/srv", "/etc"],
    ["relative", "/srv/app", "/srv/app/relative"],
    ["relative", "/", "/relative"],
    ["//etc", "/", "/etc"],
    ["/var//log/", "/", "/var/log"],
  ])("the path field's %j inside %j lists %j", (text, current, want) => expect(resolvePathInput(text, current)).toBe(want));

  it.each([
    ["/srv/up", "a.txt", "/srv/up/a.txt"],
    ["/srv/up///", "a.txt", "/srv/up/a.txt"],
    ["/", "a.txt", "/a.txt"],
    ["//srv//up", "a.txt", "/srv/up/a.txt"],
  ])("an upload into %j of %j goes to %j", (dir, name, want) => expect(uploadRemotePath(dir, name)).toBe(want));
});

describe("names from the server", () => {
  it.each([
    ["report.pdf", true],
    [".bashrc", true],
    ["..hidden", true],
    ["a b", true],
    ["", false],
    [".", false],
    ["..", false],
    ["../x", false],
    ["../.bashrc", false],
    ["a/b", false],
    ["..\\evil", false],
    ["nul\0byte", false],
  ])("%j is a safe download name: %s", (name, safe) => expect(isSafeLocalName(name)).toBe(safe));
});

describe("sorting and kinds", () => {
  it("puts directories first, then the names in locale order; a link to a folder is a file", () => {
    const sorted = sortItems([item("b.txt"), item("zdir", "d"), item("A.txt"), item("link", "l"), item("adir", "d")]);
    expect(sorted.map((i) => i.name)).toEqual(["adir", "zdir", "A.txt", "b.txt", "link"]);
  });

  it("leaves its input alone", () => {
    const input = [item("b"), item("a")];
    sortItems(input);
    expect(input.map((i) => i.name)).toEqual(["b", "a"]);
  });

  it.each([
    [".env", "env"],
    ["prod.env", "env"],
    ["Dockerfile", "docker"],
    ["dockerfile.dev", "docker"],
    ["package.json", "json"],
    ["package-lock.json", "json"],
    ["Makefile", "shell"],
    ["Procfile", "shell"],
    ["README", "md"],
    ["LICENSE", "md"],
    [".gitignore", "config"],
    [".eslintrc", "config"],
    ["app.tsx", "tsx"],
    ["index.JS", "js"],
    ["data.json", "json"],
    ["ci.yml", "yaml"],
    ["notes.md", "md"],
    ["run.zsh", "shell"],
    ["dump.sql", "sql"],
    ["app.log", "log"],
    ["todo.txt", "text"],
    ["nginx.conf", "config"],
    ["pom.xml", "config"],
    ["index.html", "html"],
    ["main.scss", "css"],
    ["logo.SVG", "image"],
    ["cv.docx", "doc"],
    ["archive.tar.gz", "file"],
    ["noextension", "file"],
    // whole-name rules win over the ending
    ["readme.md", "md"],
    ["dockerfile.json", "docker"],
    ["config.env", "env"],
  ])("fileKind(%j) is %j", (name, kind) => expect(fileKind(name)).toBe(kind));

  // The editor's icons know no whole-name rules but the three that say what a file holds.
  it.each([
    ["Makefile", "file"],
    ["README", "file"],
    ["readme.md", "md"],
    [".gitignore", "file"],
    [".env", "env"],
    ["Dockerfile", "docker"],
    ["package.json", "json"],
    ["main.TSX", "tsx"],
    ["md", "file"],
  ])("editorFileKind(%j) is %j", (name, kind) => expect(editorFileKind(name)).toBe(kind));
});

describe("transfers", () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [0, 1, 0],
    [1, 3, 33],
    [2, 3, 66],
    [3, 3, 100],
    [7, 3, 100],
    [1023, 1024, 99],
  ])("%d of %d is %d%%", (transferred, total, want) => expect(transferPercent(transferred, total)).toBe(want));

  it("makes ids of the prefix, the time and up to six base-36 characters", () => {
    expect(transferId("dl", 1700000000000, 0.123456789)).toMatch(/^dl-1700000000000-[0-9a-z]{1,6}$/);
  });

  it("keeps the first file of each key in one drop", () => {
    const a = { name: "a.txt", size: 3, lastModified: 1, path: " /home/u/a.txt " };
    const files = [
      a,
      { name: "a.txt", size: 3, lastModified: 1, path: "/home/u/a.txt" },
      { name: "b.txt", size: 4, lastModified: 2 },
      { name: "b.txt", size: 4, lastModified: 2 },
      { name: "b.txt", size: 4, lastModified: 3 },
    ];
    expect(uniqueDroppedFiles(files).map(dropKey)).toEqual(["/home/u/a.txt", "b.txt:4:2", "b.txt:4:3"]);
    expect(droppedPath("/home/u/folder/")).toEqual({ name: "folder", size: 0, lastModified: 0, path: "/home/u/folder/" });
  });
});
