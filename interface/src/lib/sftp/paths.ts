// Remote paths and names as the file panel shows and builds them. Remote paths always use "/".

import type { SftpListItem } from "../../types/sftp";

export interface PathPart {
  label: string;
  path: string;
}

// The page's default locale order with default options, as localeCompare gives it; one collator is much
// faster than a localeCompare per comparison on a folder of thousands.
let collator: Intl.Collator | null = null;

// Directories first, then by the page's locale order of the names.
export function sortItems(items: readonly SftpListItem[]): SftpListItem[] {
  collator ??= new Intl.Collator();
  const compare = collator.compare;
  return [...items].sort((a, b) => {
    const ad = a.type === "d";
    const bd = b.type === "d";
    if (ad !== bd) return ad ? -1 : 1;
    return compare(a.name, b.name);
  });
}

export function joinRemotePath(base: string, name: string): string {
  const head = base === "/" ? "" : base.endsWith("/") ? base.slice(0, -1) : base;
  return `${head}/${name}`;
}

export function parentRemotePath(path: string): string {
  const parts = path.split("/").filter(Boolean);
  parts.pop();
  return `/${parts.join("/")}`;
}

export function pathParts(path: string): PathPart[] {
  const parts: PathPart[] = [{ label: "/", path: "/" }];
  let so = "";
  for (const segment of path.split("/").filter(Boolean)) {
    so += `/${segment}`;
    parts.push({ label: segment, path: so });
  }
  return parts;
}

// What the path field's text asks for: blank is the root; a relative text is taken inside the current
// directory (so every later join, breadcrumb and parent names the same place); runs of "/" become one and a
// trailing "/" goes.
export function resolvePathInput(text: string, currentPath: string): string {
  const trimmed = text.trim();
  if (!trimmed) return "/";
  const absolute = trimmed.startsWith("/") ? trimmed : joinRemotePath(currentPath || "/", trimmed);
  const collapsed = absolute.replace(/\/{2,}/g, "/");
  return collapsed.length > 1 && collapsed.endsWith("/") ? collapsed.slice(0, -1) : collapsed;
}

// The remote path of a dropped file: the target without trailing "/", then the name, slashes collapsed.
export function uploadRemotePath(targetDir: string, name: string): string {
  return `${targetDir.replace(/\/+$/, "")}/${name}`.replace(/\/{2,}/g, "/");
}

// A file name from the server may be used as a local file name only when it names one file inside the
// download folder: not empty, not "." or "..", and without a separator or NUL ("../.bashrc" must not escape).
export function isSafeLocalName(name: string): boolean {
  if (name === "" || name === "." || name === "..") return false;
  return !/[/\\\0]/.test(name);
}

export function refusedNameText(name: string): string {
  return `Refused to download "${name.replace(/\0/g, "\\0")}": the server's file name is not a plain file name.`;
}

const CONFIG_DOTFILES = new Set([
  "gitignore",
  "gitattributes",
  "gitmodules",
  "eslintrc",
  "prettierrc",
  "babelrc",
  "nvmrc",
  "npmrc",
  "editorconfig",
  "eslintignore",
  "prettierignore",
  "dockerignore",
]);

const KIND_BY_ENDING: Record<string, string> = {
  ts: "ts",
  tsx: "tsx",
  js: "js",
  jsx: "jsx",
  json: "json",
  yml: "yaml",
  yaml: "yaml",
  md: "md",
  sh: "shell",
  zsh: "shell",
  bash: "shell",
  sql: "sql",
  log: "log",
  txt: "text",
  conf: "config",
  ini: "config",
  toml: "config",
  xml: "config",
  html: "html",
  css: "css",
  scss: "css",
  png: "image",
  jpg: "image",
  jpeg: "image",
  gif: "image",
  webp: "image",
  svg: "image",
  pdf: "doc",
  doc: "doc",
  docx: "doc",
  pages: "doc",
};

// The icon kind of a file row; whole-name rules come before the ending.
export function fileKind(name: string): string {
  const lower = name.toLowerCase();
  if (lower === ".env" || lower.endsWith(".env")) return "env";
  if (lower === "dockerfile" || lower.startsWith("dockerfile.")) return "docker";
  if (lower === "package.json" || lower === "package-lock.json") return "json";
  if (["makefile", "rakefile", "gemfile", "procfile"].includes(lower)) return "shell";
  if (["readme", "changelog", "license", "contributing"].includes(lower)) return "md";
  const ending = lower.slice(lower.lastIndexOf(".") + 1);
  if (CONFIG_DOTFILES.has(ending)) return "config";
  return KIND_BY_ENDING[ending] ?? "file";
}

// The icon kind of a file in the editor: the ending decides, apart from the whole names that say what a file
// holds whatever it ends with (.env files, Dockerfiles, package manifests).
export function editorFileKind(name: string): string {
  const lower = name.toLowerCase();
  if (lower === ".env" || lower.endsWith(".env")) return "env";
  if (lower === "dockerfile" || lower.startsWith("dockerfile.")) return "docker";
  if (lower === "package.json" || lower === "package-lock.json") return "json";
  const dot = lower.lastIndexOf(".");
  return dot < 0 ? "file" : (KIND_BY_ENDING[lower.slice(dot + 1)] ?? "file");
}

// Whole percent of a transfer: 0 while the total is unknown, never above 100.
export function transferPercent(transferred: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.floor((transferred / total) * 100));
}

// "dl-" / "up-" ids: milliseconds since the epoch and up to six random base-36 characters.
export function transferId(prefix: string, now: number = Date.now(), random: number = Math.random()): string {
  return `${prefix}-${now}-${random.toString(36).slice(2, 8)}`;
}
