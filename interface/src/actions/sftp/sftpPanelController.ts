// All state and operations of one file panel, outside React: the panel reads `view()` and calls the methods.
// The listing state lives in one record changed by the pure transitions of lib/sftp/browserState; the
// generation inside it makes the newest listing win whatever order the replies come back in.

import {
  applyRefreshedChildren,
  beginListing,
  expandedPaths,
  finishChildListing,
  finishListing,
  initialBrowserState,
  toggleExpanded,
  type BrowserState,
} from "../../lib/sftp/browserState";
import { droppedPath, uniqueDroppedFiles } from "../../lib/sftp/drops";
import { joinRemotePath, parentRemotePath, resolvePathInput, transferId } from "../../lib/sftp/paths";
import { droppedLocalPaths } from "../../services/desktopDrop";
import { TransferProgress } from "../../services/sftp/transferProgress";
import { useAppStore } from "../../store/useAppStore";
import type { CommandOutcome } from "../../types/api";
import type {
  DroppedFile,
  SelectedEntry,
  SftpContextMenuState,
  SftpListReply,
  SftpTransport,
  TransferView,
} from "../../types/sftp";
import { broadcastListing, copyText, emitDirectoryListed, openInEditor, paneStartPath, rememberPanePath } from "./panelActions";

export const DROP_WITHOUT_FILES = "Local drop did not expose valid files.";

export type DialogKind = "create" | "move" | "rename" | "delete";
export type CreateMode = "folder" | "file";

export interface SftpPanelView {
  browser: BrowserState;
  selectedEntry: SelectedEntry | null;
  contextMenu: SftpContextMenuState | null;
  draggedPath: string | null;
  dropActive: boolean;
  dropTargetPath: string | null;
  uploading: boolean;
  transfers: ReadonlyMap<string, TransferView>;
  dialog: DialogKind | null;
  createMode: CreateMode;
  createDraft: string;
  createPathDraft: string;
  moveDraft: string;
  renameDraft: string;
}

function failure(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

async function settle<T extends object>(op: () => Promise<T>): Promise<T | { error: string }> {
  try {
    return await op();
  } catch (error) {
    return { error: failure(error) };
  }
}

const failed = (reply: unknown): reply is { error: string } =>
  !!reply && typeof reply === "object" && typeof (reply as { error?: unknown }).error === "string";

export class SftpPanelController {
  private state: SftpPanelView;
  private readonly listeners = new Set<() => void>();
  private progress: TransferProgress | null = null;
  private listingRequested = false;

  constructor(
    readonly paneId: string,
    readonly transport: SftpTransport,
    private readonly initialPath?: string,
  ) {
    this.state = {
      browser: initialBrowserState(paneStartPath(paneId, initialPath)),
      selectedEntry: null,
      contextMenu: null,
      draggedPath: null,
      dropActive: false,
      dropTargetPath: null,
      uploading: false,
      transfers: new Map(),
      dialog: null,
      createMode: "folder",
      createDraft: "",
      createPathDraft: "",
      moveDraft: "",
      renameDraft: "",
    };
  }

  // The pane's host, for a panel on the local files of a host's pane.
  hostId(): string | null {
    return this.transport.local ? (useAppStore.getState().panes[this.paneId]?.hostId ?? null) : null;
  }

  view(): SftpPanelView {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<SftpPanelView>): void {
    const before = this.state.browser;
    this.state = { ...this.state, ...patch };
    const after = this.state.browser;
    if (this.transport.local && (before.currentPath !== after.currentPath || before.items !== after.items)) {
      broadcastListing(this.paneId, after.currentPath, after.items);
    }
    for (const listener of this.listeners) listener();
  }

  private update(change: (s: BrowserState) => BrowserState): void {
    this.set({ browser: change(this.state.browser) });
  }

  // Starts the panel: the start folder with nothing expanded, and the session's transfers watched. Started again
  // (its panel hidden and shown again), or after a folder was asked for, it keeps the folder it is on.
  start(): void {
    this.progress?.dispose();
    this.progress = new TransferProgress(this.transport, (transfers) => this.set({ transfers }));
    if (this.listingRequested) return;
    const path = paneStartPath(this.paneId, this.initialPath);
    const browser = { ...initialBrowserState(path), generation: this.state.browser.generation };
    this.state = { ...this.state, browser };
    if (this.transport.local) broadcastListing(this.paneId, browser.currentPath, browser.items);
    for (const listener of this.listeners) listener();
    void this.loadList(path);
  }

  dispose(): void {
    this.progress?.dispose();
    this.progress = null;
  }

  setError(error: string | null): void {
    this.update((s) => ({ ...s, error }));
  }

  async loadList(requested: string): Promise<void> {
    const path = requested.trim() || "/";
    this.listingRequested = true;
    this.update((s) => beginListing(s, path));
    const generation = this.state.browser.generation;
    const reply: SftpListReply = await settle(() => this.transport.list(path));
    if (generation !== this.state.browser.generation) return;
    this.update((s) => finishListing(s, generation, path, reply));
    if ("files" in reply) {
      emitDirectoryListed(this.state.browser.items, this.hostId(), this.transport.id, path);
      if (this.transport.local) rememberPanePath(this.paneId, path);
    }
  }

  async refresh(): Promise<void> {
    const startGeneration = this.state.browser.generation;
    const paths = expandedPaths(this.state.browser);
    const [, ...results] = await Promise.all([
      this.loadList(this.state.browser.currentPath),
      ...paths.map(async (path) => ({ path, reply: (await settle(() => this.transport.list(path))) as SftpListReply })),
    ]);
    this.update((s) => applyRefreshedChildren(s, startGeneration, results));
  }

  async toggleDir(path: string): Promise<void> {
    const { state, needsList } = toggleExpanded(this.state.browser, path);
    this.update(() => state);
    if (!needsList) return;
    const reply: SftpListReply = await settle(() => this.transport.list(path));
    this.update((s) => finishChildListing(s, path, reply));
  }

  select(path: string): void {
    this.update((s) => ({ ...s, selectedPath: path }));
  }

  openEntry(entry: SelectedEntry): void {
    this.set({ selectedEntry: entry });
    this.select(entry.path);
    const hostId = this.hostId();
    if (entry.isDir) void this.loadList(entry.path);
    else if (hostId) openInEditor(hostId, entry.path);
  }

  goUp(): void {
    void this.loadList(parentRemotePath(this.state.browser.currentPath));
  }

  submitPath(text: string): void {
    void this.loadList(resolvePathInput(text, this.state.browser.currentPath));
  }

  setPathDraft(pathDraft: string): void {
    this.update((s) => ({ ...s, pathDraft }));
  }

  // The plain fields the views edit directly: menus, drags and dialog drafts.
  edit(patch: Partial<Pick<SftpPanelView, "selectedEntry" | "contextMenu" | "draggedPath" | "dropActive" | "dropTargetPath" | "createMode" | "createDraft" | "createPathDraft" | "moveDraft" | "renameDraft">>): void {
    this.set(patch);
  }

  openDialog(kind: DialogKind, entry?: SelectedEntry | null): void {
    this.setError(null);
    const patch: Partial<SftpPanelView> = { dialog: kind };
    if (entry) patch.selectedEntry = entry;
    if (kind === "move") patch.moveDraft = entry?.path ?? "";
    if (kind === "rename") patch.renameDraft = entry?.name ?? "";
    this.set(patch);
  }

  openCreate(mode: CreateMode, basePath = ""): void {
    this.set({ createMode: mode, createDraft: "", createPathDraft: basePath });
    this.openDialog("create");
  }

  closeDialog(): void {
    const dialog = this.state.dialog;
    this.set({
      dialog: null,
      ...(dialog === "create" ? { createDraft: "", createPathDraft: "" } : {}),
      ...(dialog === "move" ? { moveDraft: "" } : {}),
    });
  }

  // Runs a change; its error stays in the open dialog, success closes it and refreshes.
  private async change(op: () => Promise<CommandOutcome>, after: Partial<SftpPanelView>): Promise<void> {
    const reply = await settle(op);
    if (failed(reply)) {
      this.setError(reply.error);
      return;
    }
    this.set({ ...after, dialog: null });
    await this.refresh();
  }

  private static readonly ENTRY_CHANGE_ENDED: Partial<SftpPanelView> = { contextMenu: null, selectedEntry: null };

  async submitCreate(): Promise<void> {
    const { createDraft, createPathDraft, createMode } = this.state;
    const name = createDraft.trim();
    if (!name) return;
    const target = joinRemotePath(createPathDraft.trim() || this.state.browser.currentPath, name);
    await this.change(
      () => (createMode === "folder" ? this.transport.mkdir(target) : this.transport.createFile(target)),
      { createDraft: "", createPathDraft: "" },
    );
  }

  async submitMove(): Promise<void> {
    const destination = this.state.moveDraft.trim();
    const entry = this.state.selectedEntry;
    if (!destination || !entry) return;
    await this.change(() => this.transport.move(entry.path, destination), {
      moveDraft: "",
      ...SftpPanelController.ENTRY_CHANGE_ENDED,
    });
  }

  async submitRename(): Promise<void> {
    const name = this.state.renameDraft.trim();
    const entry = this.state.selectedEntry;
    if (!name || !entry) return;
    const destination = joinRemotePath(parentRemotePath(entry.path), name);
    await this.change(() => this.transport.move(entry.path, destination), SftpPanelController.ENTRY_CHANGE_ENDED);
  }

  async submitDelete(): Promise<void> {
    const entry = this.state.selectedEntry;
    if (!entry) return;
    await this.change(() => this.transport.delete(entry.path, entry.isDir), SftpPanelController.ENTRY_CHANGE_ENDED);
  }

  async download(entry: SelectedEntry): Promise<void> {
    this.setError(null);
    const reply = await settle(() => this.transport.download(entry.path, entry.name, transferId("dl")));
    if (failed(reply)) this.setError(reply.error);
  }

  copyPath(path: string): void {
    void copyText(path).catch(() => {});
  }

  // A drop of local files on a folder: the files the drop offered, or else those the desktop host kept.
  async dropFiles(offered: DroppedFile[], targetDir: string): Promise<void> {
    this.set({ dropActive: false, dropTargetPath: null });
    const files = offered.length ? offered : (await droppedLocalPaths()).map(droppedPath);
    await this.upload(uniqueDroppedFiles(files), targetDir);
  }

  async upload(files: DroppedFile[], targetDir: string): Promise<void> {
    if (files.length === 0) {
      this.setError(DROP_WITHOUT_FILES);
      return;
    }
    this.set({ uploading: true });
    this.setError(null);
    const reply = await settle(() => this.transport.uploadFiles(files, targetDir, "up"));
    this.set({ uploading: false });
    await this.refresh();
    // After the refresh, whose listing clears the error: a failed upload must stay on screen.
    if (failed(reply)) this.setError(reply.error);
  }
}
