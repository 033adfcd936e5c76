// The texts attached to a message as context: file and directory blocks, local files, the paths a message
// refers to, and the small text helpers of titles and paths.

export interface ManualContextEntry {
  id: string;
  label: string;
  content: string;
}

/** What the composer needs of a local file (a DOM File fits). */
export interface LocalFileLike {
  name: string;
  type: string;
  size: number;
  text(): Promise<string>;
}

export const REMOTE_FILE_CONTEXT_LIMIT = 102_400;
export const LOCAL_TEXT_FILE_LIMIT = 512_000;

const TEXT_EXTENSIONS = [".md", ".txt", ".json", ".js", ".ts", ".tsx", ".jsx", ".css", ".html", ".xml", ".yml", ".yaml", ".sh",
  ".env", ".log", ".py", ".swift"];

export function buildFileContextBlock(path: string, content: string): string {
  return `<file path="${path}">\n${content}\n</file>`;
}

export function buildDirectoryContextBlock(dir: string, entries: readonly { name: string; type?: string; isDirectory?: boolean }[]): string {
  const lines = entries.map((e) => `${e.isDirectory || e.type === "d" ? "dir" : "file"} ${e.name}`);
  return [`<directory path="${dir}">`, ...lines, "</directory>"].join("\n");
}

export function isProbablyTextFile(file: { name: string; type?: string }): boolean {
  if ((file.type ?? "").startsWith("text/")) return true;
  const name = file.name.toLowerCase();
  return TEXT_EXTENSIONS.some((ext) => name.endsWith(ext));
}

export async function buildLocalFileContextEntry(file: LocalFileLike, id: string): Promise<ManualContextEntry> {
  if (isProbablyTextFile(file) && file.size <= LOCAL_TEXT_FILE_LIMIT) {
    return { id, label: file.name, content: buildFileContextBlock(file.name, await file.text()) };
  }
  const described = ["[local file attached]", `name: ${file.name}`, `type: ${file.type || "unknown"}`, `size: ${file.size} bytes`].join("\n");
  return { id, label: file.name, content: buildFileContextBlock(file.name, described) };
}

export interface ReferencedPath {
  path: string;
  /** Named by a "File reference:" line (a dropped SFTP row), not merely a line that looks like a path. */
  explicit: boolean;
}

const REFERENCE_PREFIX = "File reference:";

/** The absolute paths a message refers to, in first-seen order, each once. */
export function extractReferencedPathRefs(text: string): ReferencedPath[] {
  const out: ReferencedPath[] = [];
  const seen = new Set<string>();
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    let ref: ReferencedPath | null = null;
    if (line.startsWith(REFERENCE_PREFIX)) {
      const path = line.slice(REFERENCE_PREFIX.length).trim();
      if (path.startsWith("/")) ref = { path, explicit: true };
    } else if (line.startsWith("/") && !/\s/.test(line)) {
      ref = { path: line, explicit: false };
    }
    if (ref && !seen.has(ref.path)) {
      seen.add(ref.path);
      out.push(ref);
    }
  }
  return out;
}

export function extractReferencedPaths(text: string): string[] {
  return extractReferencedPathRefs(text).map((r) => r.path);
}

export function trimRemoteFileContent(text: string, limit = REMOTE_FILE_CONTEXT_LIMIT): string {
  if (text.length <= limit) return text;
  return `${text.slice(0, limit)}\n\n[File truncated - showing first ${limit} chars of ${text.length}]`;
}

export function parseDataUrl(url: string): { mimeType: string; base64: string } | null {
  const m = /^data:([^;,]+);base64,(.*)$/s.exec(url);
  return m ? { mimeType: m[1], base64: m[2] } : null;
}

export function dirnamePosix(path: string): string {
  const p = path.endsWith("/") && path.length > 1 ? path.slice(0, -1) : path;
  const at = p.lastIndexOf("/");
  return at <= 0 ? "/" : p.slice(0, at);
}

export function normalizeTitle(title: string): string {
  return title.replace(/[\r\n]+/g, " ").trim().replace(/[.,:;!?]+$/, "").trim().slice(0, 60);
}

export function pickNextRandom<T>(pool: readonly T[], previous: T | null | undefined, random: () => number = Math.random): T {
  if (pool.length <= 1) return pool[0];
  const others = pool.filter((x) => x !== previous);
  const from = others.length ? others : pool;
  return from[Math.floor(random() * from.length) % from.length];
}
