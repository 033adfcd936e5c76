// The window-wide plugin drop: which drags show the drop overlay, and how the install results of one drop are
// counted and told to the user.

/** Every drag type of the interface's own drags (panes, tabs, remote files) begins with this. */
export const INTERNAL_DRAG_PREFIX = "application/x-tesmoro-";
export const PLUGIN_DROP_TEXT = "Drop .tmplugin to install plugin";
export const INSTALL_FAILED_TEXT = "Plugin installation failed";

const PACKAGE_EXTENSION = ".tmplugin";

export function isInternalDrag(types: readonly string[]): boolean {
  return types.some((t) => t.startsWith(INTERNAL_DRAG_PREFIX));
}

/** A plugin package by name: the extension in any case ("Foo.TMPLUGIN" counts). */
export function isPluginPackageName(name: string): boolean {
  return name.toLowerCase().endsWith(PACKAGE_EXTENSION);
}

/** The last component of a local path. */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

// ---- which drags show the overlay ----

// What the current outside drag carries: files for sure ("Files" among its types), perhaps files (a URI list,
// which is how the desktop host's view announces a file drag, as it does a link drag; its host then says
// whether the URIs are local files), or nothing to install.
type Carry = "files" | "ask" | "other";

export interface DragEnter {
  /** The overlay is shown after this event. */
  visible: boolean;
  /** Set when the desktop host must be asked whether this drag carries files; hand it back to `hostAnswered`. */
  askHost: number | null;
}

/**
 * Counts dragenter and dragleave of one outside drag (they come once per element crossed), so the overlay
 * shows from the first enter until the drag has left the window or dropped. Internal drags are never counted.
 */
export class PluginDragTracker {
  private depth = 0;
  private carry: Carry = "other";
  private generation = 0;

  /** `hostCanTell`: a desktop host is there that knows the local files of the current drag. */
  enter(types: readonly string[], hostCanTell: boolean): DragEnter {
    if (isInternalDrag(types)) return { visible: this.visible, askHost: null };
    let askHost: number | null = null;
    if (this.depth === 0) {
      this.generation += 1;
      if (types.includes("Files")) this.carry = "files";
      else if (hostCanTell && types.includes("text/uri-list")) {
        this.carry = "ask";
        askHost = this.generation;
      } else return { visible: false, askHost: null };
    }
    this.depth += 1;
    return { visible: this.visible, askHost };
  }

  leave(types: readonly string[]): boolean {
    if (isInternalDrag(types) || this.depth === 0) return this.visible;
    this.depth -= 1;
    if (this.depth === 0) this.carry = "other";
    return this.visible;
  }

  /** The host's answer for the drag `token` named; an answer for a drag that has ended changes nothing. */
  hostAnswered(token: number, carriesFiles: boolean): boolean {
    if (token === this.generation && this.depth > 0 && this.carry === "ask") this.carry = carriesFiles ? "files" : "other";
    return this.visible;
  }

  drop(): void {
    this.depth = 0;
    this.carry = "other";
  }

  get visible(): boolean {
    return this.depth > 0 && this.carry === "files";
  }
}

// ---- results and the notice ----

export type InstallOutcome = "installed" | "updated" | "upToDate" | "failed";

/** The parts of an install answer that decide the outcome. */
export interface InstallAnswer {
  success?: unknown;
  error?: unknown;
  updated?: unknown;
  downgraded?: unknown;
  alreadyUpToDate?: unknown;
}

/** A missing answer (the call threw) is a failure. */
export function installOutcome(answer: InstallAnswer | null | undefined): InstallOutcome {
  if (!answer || answer.success !== true) return "failed";
  if (answer.alreadyUpToDate === true) return "upToDate";
  if (answer.updated === true || answer.downgraded === true) return "updated";
  return "installed";
}

export interface DroppedInstall {
  /** The package's file name as dropped. */
  name: string;
  /** The backend's answer; absent when the install threw. */
  answer?: InstallAnswer | null;
}

export interface DropNotice {
  message: string;
  tone: "info" | "error";
}

const COUNT_ORDER: [InstallOutcome, string][] = [
  ["installed", "installed"],
  ["updated", "updated"],
  ["upToDate", "up to date"],
  ["failed", "failed"],
];

// For one package the update wins over "already up to date", should an answer ever claim both.
function singleWord(answer: InstallAnswer | null | undefined): string {
  if (answer?.updated === true || answer?.downgraded === true) return "updated";
  return answer?.alreadyUpToDate === true ? "already up to date" : "installed";
}

function packageTitle(name: string): string {
  return isPluginPackageName(name) ? name.slice(0, -PACKAGE_EXTENSION.length) : name;
}

/** The one notice after a drop's installs; null when nothing was installed. */
export function dropNotice(installs: readonly DroppedInstall[]): DropNotice | null {
  if (installs.length === 0) return null;
  const outcomes = installs.map((i) => installOutcome(i.answer));
  if (installs.length === 1) {
    const outcome = outcomes[0];
    if (outcome === "failed") {
      const error = installs[0].answer?.error;
      return { message: typeof error === "string" && error ? error : INSTALL_FAILED_TEXT, tone: "error" };
    }
    return { message: `${packageTitle(installs[0].name)} ${singleWord(installs[0].answer)}`, tone: "info" };
  }
  const counts = COUNT_ORDER.map(([outcome, word]) => [outcomes.filter((o) => o === outcome).length, word] as const)
    .filter(([n]) => n > 0)
    .map(([n, word]) => `${n} ${word}`);
  return { message: `Plugins: ${counts.join(", ")}`, tone: outcomes.includes("failed") ? "error" : "info" };
}

/** Whether the drop changed what is installed, so plugins are told to look again. */
export function dropChangedPlugins(installs: readonly DroppedInstall[]): boolean {
  return installs.some((i) => {
    const outcome = installOutcome(i.answer);
    return outcome === "installed" || outcome === "updated";
  });
}
