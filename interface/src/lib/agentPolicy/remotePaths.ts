// Remote path rules of the permission policy: normalising, placing relative paths, protected entries and the
// file-read deny patterns.

export interface PathContext {
  workingDirectory?: string | null;
  remoteHome?: string | null;
}

/** Where the agent must not read or write without the working folder being inside (see protectedEntryOf). */
export const PROTECTED_PATHS = [
  "/etc", "/usr", "/bin", "/sbin", "/System", "/Library", "/private/etc", "/root", "~/.ssh", "~/.zshrc", "~/.bashrc",
];

/** Splits at "/", drops "." and empty parts, lets ".." remove the previous part, keeps a leading "/". */
export function normalizePath(path: string): string {
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return (absolute ? "/" : "") + parts.join("/");
}

/** A leading "~" (alone or before "/") replaced by the remote home when it is known. */
export function expandTilde(path: string, remoteHome?: string | null): string {
  if (!remoteHome) return path;
  if (path === "~") return remoteHome;
  if (path.startsWith("~/")) return remoteHome.replace(/\/+$/, "") + path.slice(1);
  return path;
}

function homeOf(context: PathContext): string {
  return context.remoteHome ? normalizePath(context.remoteHome) : "~";
}

/**
 * Places a path the way the host will see it: "~" expanded, a relative path taken from `base` (the remote home,
 * where exec channels start, or the working folder), "." and ".." resolved. When the home is unknown it stays
 * the symbol "~", so "~/.ssh" entries still compare. Null when ".." climbs out of an unknown home.
 */
export function placePath(path: string, context: PathContext, base: "home" | "cwd" = "home"): string | null {
  const full = joinedPath(path, context, base);
  if (full === null) return null;
  if (full.startsWith("~")) {
    const rest = normalizePath("/" + full.slice(1));
    // "~/../x": the home's parent is unknown.
    const climbs = full.slice(1).split("/").reduce((depth, part) => {
      if (depth < 0) return depth;
      if (part === "..") return depth - 1;
      return part === "" || part === "." ? depth : depth + 1;
    }, 0);
    if (climbs < 0) return null;
    return rest === "/" ? "~" : "~" + rest;
  }
  return normalizePath(full);
}

/** The path as the host will be given it: "~" expanded and a relative path put below its base, nothing resolved. */
function joinedPath(path: string, context: PathContext, base: "home" | "cwd"): string | null {
  const home = homeOf(context);
  if (path === "~" || path.startsWith("~/")) return home + path.slice(1);
  if (path.startsWith("/")) return path;
  if (base === "cwd" && context.workingDirectory) {
    const cwd = placePath(context.workingDirectory, context);
    return cwd === null ? null : cwd + "/" + path;
  }
  return home + "/" + path;
}

/**
 * Kernel views through which every file can be reached whatever its name: /proc/<pid>/root, /proc/<pid>/cwd and
 * /proc/<pid>/fd/<n>, and /dev/fd, a link to /proc/self/fd. Protected as a whole, working folder or not.
 */
export const PROCESS_VIEWS = ["/proc", "/dev/fd"];

function processViewAt(placed: string): string | null {
  return PROCESS_VIEWS.find((view) => isInside(placed, view)) ?? null;
}

/**
 * The process view a path passes through on its way as written, or null. The host follows the /dev/fd link
 * before a later "..", so "/dev/fd/../root/…" climbs inside /proc although the text resolves to /dev/root.
 */
export function processViewOf(path: string, context: PathContext, base: "home" | "cwd" = "home"): string | null {
  const full = joinedPath(path, context, base);
  if (full === null || !full.startsWith("/")) return null;
  const stack: string[] = [];
  let first: string | null = null;
  for (const part of full.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") stack.pop();
    else stack.push(part);
    const view = processViewAt("/" + stack.join("/"));
    first ??= view;
    if (stack[0] === "dev" && stack[1] === "fd") stack.splice(0, 2, "proc", "self", "fd");
  }
  return first;
}

/** A descriptor of the command itself named as a path ("/dev/fd/2", "/proc/self/fd/1"): the same as ">&2". */
export function isDescriptorPath(placed: string): boolean {
  return /^\/(dev\/fd|proc\/self\/fd)\/\d+$/.test(placed);
}

/** Equal to `root` or below it, by whole components. */
export function isInside(path: string, root: string): boolean {
  if (path === root) return true;
  const prefix = root.endsWith("/") ? root : root + "/";
  return path.startsWith(prefix);
}

let cwdKey = "";
let cwdValue: string | null = null;

function placedWorkingDirectory(context: PathContext): string | null {
  if (!context.workingDirectory) return null;
  const key = context.workingDirectory + "\0" + (context.remoteHome ?? "");
  if (key !== cwdKey) {
    cwdKey = key;
    cwdValue = placePath(context.workingDirectory, context);
  }
  return cwdValue;
}

let rootsKey = "";
let rootsValue: [string, string | null][] = [];

/** The protected entries placed for this home (kept for the last home asked about). */
function protectedRoots(context: PathContext): [string, string | null][] {
  const key = context.remoteHome ?? "";
  if (key !== rootsKey || !rootsValue.length) {
    rootsKey = key;
    rootsValue = PROTECTED_PATHS.map((entry) => [entry, placePath(entry, { remoteHome: context.remoteHome })]);
  }
  return rootsValue;
}

/**
 * The protected entry a placed path lies in, or null. A path is exempt only when the working folder itself
 * lies inside that entry and the path lies inside the working folder: working at home does not open ~/.ssh.
 */
export function protectedEntryOf(placed: string, context: PathContext): string | null {
  const view = processViewAt(placed);
  if (view) return view;
  const cwd = placedWorkingDirectory(context);
  for (const [entry, root] of protectedRoots(context)) {
    if (!root || !isInside(placed, root)) continue;
    if (cwd && isInside(cwd, root) && isInside(placed, cwd)) continue;
    return entry;
  }
  return null;
}

/** A protected entry that lies inside a placed directory (a search root or glob base covering it), or null. */
export function protectedEntryBelow(placedDirectory: string, context: PathContext): string | null {
  const view = PROCESS_VIEWS.find((v) => isInside(v, placedDirectory));
  if (view) return view;
  const cwd = placedWorkingDirectory(context);
  for (const [entry, root] of protectedRoots(context)) {
    if (!root || !isInside(root, placedDirectory)) continue;
    if (cwd && isInside(cwd, root)) continue;
    return entry;
  }
  return null;
}

/** Outside the working folder: there is one, and the placed path is not inside it. */
export function isOutsideWorkingDirectory(placed: string, context: PathContext): boolean {
  const cwd = placedWorkingDirectory(context);
  if (!cwd) return false;
  return !isInside(placed, cwd);
}

/**
 * The file-read deny patterns, as the union of the two matchers the agent has used for them (so nothing
 * becomes readable that either one refused): "*suffix" on the base name; "dir/" anywhere as a folder; any
 * other pattern as the base name, a path ending, or a part of the path after a "/".
 */
export function matchesReadDenyPattern(path: string, patterns: readonly string[]): string | null {
  const trimmedPath = path.replace(/\/+$/, "");
  const base = trimmedPath.slice(trimmedPath.lastIndexOf("/") + 1);
  for (const raw of patterns) {
    const pattern = raw.trim();
    if (!pattern) continue;
    if (pattern.startsWith("*")) {
      if (base.endsWith(pattern.slice(1))) return pattern;
      continue;
    }
    if (pattern.endsWith("/")) {
      if (path.includes("/" + pattern) || path.startsWith(pattern)) return pattern;
    }
    if (base === pattern || path.includes("/" + pattern) || path.endsWith("/" + pattern)) return pattern;
  }
  return null;
}
