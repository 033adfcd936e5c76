// What the editor derives from a remote path alone: its language, the model address and the parts shown in
// the header.

const LANGUAGE_BY_ENDING: ReadonlyArray<[string, string]> = [
  [".tsx", "typescriptreact"],
  [".ts", "typescript"],
  [".jsx", "javascriptreact"],
  [".js", "javascript"],
  [".json", "json"],
  [".md", "markdown"],
  [".css", "css"],
  [".scss", "css"],
  [".html", "html"],
  [".yml", "yaml"],
  [".yaml", "yaml"],
  [".sh", "shell"],
  [".zsh", "shell"],
  [".bash", "shell"],
  [".sql", "sql"],
];

export function detectLanguageFromPath(path: string): string {
  const lower = path.toLowerCase();
  return LANGUAGE_BY_ENDING.find(([ending]) => lower.endsWith(ending))?.[1] ?? "plaintext";
}

// The address of a file's model. The session is its first segment, so two panes on different hosts showing
// one path keep two texts, while the views of one session share a model.
export function toEditorModelPath(sessionId: string, path: string): string {
  const absolute = path.startsWith("/") ? path : `/${path}`;
  const encoded = absolute.split("/").map(encodeURIComponent).join("/");
  return `file:///${encodeURIComponent(sessionId)}${encoded}`;
}

// The last non-empty segment of a path.
export function basename(path: string): string {
  const segments = path.split("/").filter((s) => s);
  return segments.length ? segments[segments.length - 1] : path;
}

// The parent directories of a file: `lead` is shown muted before the highlighted `last`; a file in the root
// has no `last` and only "/".
export function directoryParts(path: string): { lead: string; last: string | null } {
  const dirs = path.split("/").filter((s) => s).slice(0, -1);
  if (dirs.length === 0) return { lead: "/", last: null };
  const rest = dirs.slice(0, -1);
  return { lead: rest.length ? `/${rest.join("/")}/` : "/", last: dirs[dirs.length - 1] };
}
