import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { editorFileKind } from "../../lib/sftp/paths";
import { basename, renderDirectoryPath } from "./EditorHeaderShared";

// The folder line as "outer|current", from the rendered markup.
function folderLine(path: string | null): string {
  const html = renderToStaticMarkup(<>{renderDirectoryPath(path)}</>);
  const part = (cls: string) => html.match(new RegExp(`class="${cls}">([^<]*)<`))?.[1] ?? "";
  return `${part("editor-dir-path__outer")}|${part("editor-dir-path__current")}`;
}

describe("editor header pieces", () => {
  it.each([
    ["/etc/nginx/sites/default", "/etc/nginx/|sites"],
    ["/etc/hosts", "/|etc"],
    ["/hosts", "/|"],
    ["/srv/app/", "/|srv"],
    ["", "/|"],
    [null, "/|"],
  ])("the folders of %j read %j", (path, line) => expect(folderLine(path)).toBe(line));

  it.each([
    ["/etc/nginx/nginx.conf", "nginx.conf"],
    ["/srv/app/", "app"],
    ["notes.md", "notes.md"],
    ["/", "/"],
  ])("basename(%j) is %j", (path, name) => expect(basename(path)).toBe(name));

  // The tab icons drop the file list's build-file, readme and dotfile rules: those names go by their ending.
  it.each([
    ["Makefile", "file"],
    ["README", "file"],
    ["README.md", "md"],
    [".gitignore", "file"],
    [".env", "env"],
    ["prod.env", "env"],
    ["Dockerfile", "docker"],
    ["package-lock.json", "json"],
    ["app.TSX", "tsx"],
    ["deploy.yaml", "yaml"],
    ["nginx.conf", "config"],
    ["run.bash", "shell"],
  ])("editorFileKind(%j) is %j", (name, kind) => expect(editorFileKind(name)).toBe(kind));
});
