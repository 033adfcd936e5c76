// All state and operations of one file panel. The listing state lives in one record changed by the pure
// transitions of lib/sftp/browserState; the generation inside it makes the newest listing win whatever order
// the replies come back in.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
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
import { joinRemotePath, parentRemotePath, resolvePathInput, transferId } from "../../lib/sftp/paths";
import { localTransportFor } from "../../services/sftp/localTransport";
import {
  broadcastListing,
  copyText,
  emitDirectoryListed,
  openInEditor,
  paneStartPath,
  rememberPanePath,
} from "../../actions/sftp/panelActions";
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

export const DROP_WITHOUT_FILES = "Local drop did not expose valid files.";

export type DialogKind = "create" | "move" | "rename" | "delete";
export type CreateMode = "folder" | "file";

export interface SftpPanelOptions {
  paneId: string;
  sessionId: string;
  transport?: SftpTransport;
  initialPath?: string;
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

export function useSftpPanelController({ paneId, sessionId, transport: given, initialPath }: SftpPanelOptions) {
  const transport = useMemo(() => given ?? localTransportFor(sessionId), [given, sessionId]);
  const hostId = useAppStore((s) => (transport.local ? (s.panes[paneId]?.hostId ?? null) : null));

  const stateRef = useRef<BrowserState>(initialBrowserState(paneStartPath(paneId, initialPath)));
  const [browser, setBrowser] = useState<BrowserState>(stateRef.current);
  const update = useCallback((change: (s: BrowserState) => BrowserState) => {
    stateRef.current = change(stateRef.current);
    setBrowser(stateRef.current);
  }, []);
  const hostIdRef = useRef(hostId);
  hostIdRef.current = hostId;

  const [selectedEntry, setSelectedEntry] = useState<SelectedEntry | null>(null);
  const [contextMenu, setContextMenu] = useState<SftpContextMenuState | null>(null);
  const [draggedPath, setDraggedPath] = useState<string | null>(null);
  const [dropActive, setDropActive] = useState(false);
  const [dropTargetPath, setDropTargetPath] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [transfers, setTransfers] = useState<Map<string, TransferView>>(() => new Map());
  const [dialog, setDialog] = useState<DialogKind | null>(null);
  const [createMode, setCreateMode] = useState<CreateMode>("folder");
  const [createDraft, setCreateDraft] = useState("");
  const [createPathDraft, setCreatePathDraft] = useState("");
  const [moveDraft, setMoveDraft] = useState("");
  const [renameDraft, setRenameDraft] = useState("");

  const setError = useCallback((error: string | null) => update((s) => ({ ...s, error })), [update]);

  const loadList = useCallback(
    async (requested: string): Promise<void> => {
      const path = requested.trim() || "/";
      update((s) => beginListing(s, path));
      const generation = stateRef.current.generation;
      const reply: SftpListReply = await settle(() => transport.list(path));
      if (generation !== stateRef.current.generation) return;
      update((s) => finishListing(s, generation, path, reply));
      if ("files" in reply) {
        const state = stateRef.current;
        emitDirectoryListed(state.items, hostIdRef.current, transport.id, path);
        if (transport.local) rememberPanePath(paneId, path);
      }
    },
    [paneId, transport, update],
  );

  const refresh = useCallback(async (): Promise<void> => {
    const startGeneration = stateRef.current.generation;
    const paths = expandedPaths(stateRef.current);
    const [, ...results] = await Promise.all([
      loadList(stateRef.current.currentPath),
      ...paths.map(async (path) => ({ path, reply: (await settle(() => transport.list(path))) as SftpListReply })),
    ]);
    update((s) => applyRefreshedChildren(s, startGeneration, results));
  }, [loadList, transport, update]);

  // Start: on mount and for every new session, the start folder with nothing expanded.
  useEffect(() => {
    const start = paneStartPath(paneId, initialPath);
    update((s) => ({ ...initialBrowserState(start), generation: s.generation }));
    void loadList(start);
    // The start folder is read once per session; later listings move it themselves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sessionId, transport]);

  // The session's transfers, for as long as the panel shows them.
  useEffect(
    () =>
      transport.onProgress((p) => {
        if (p.sessionId !== transport.id) return;
        setTransfers((prev) => {
          const next = new Map(prev);
          if (p.done) next.delete(p.transferId);
          else next.set(p.transferId, { name: p.name, transferred: p.transferred, total: p.total });
          return next;
        });
      }),
    [transport],
  );

  useEffect(() => {
    if (transport.local) broadcastListing(paneId, browser.currentPath, browser.items);
  }, [paneId, transport, browser.currentPath, browser.items]);

  const toggleDir = useCallback(
    async (path: string) => {
      const { state, needsList } = toggleExpanded(stateRef.current, path);
      update(() => state);
      if (!needsList) return;
      const reply: SftpListReply = await settle(() => transport.list(path));
      update((s) => finishChildListing(s, path, reply));
    },
    [transport, update],
  );

  const openEntry = useCallback(
    (entry: SelectedEntry) => {
      setSelectedEntry(entry);
      update((s) => ({ ...s, selectedPath: entry.path }));
      if (entry.isDir) void loadList(entry.path);
      else if (hostIdRef.current) openInEditor(hostIdRef.current, entry.path);
    },
    [loadList, update],
  );

  const goUp = useCallback(() => void loadList(parentRemotePath(stateRef.current.currentPath)), [loadList]);
  const submitPath = useCallback(
    (text: string) => void loadList(resolvePathInput(text, stateRef.current.currentPath)),
    [loadList],
  );
  const setPathDraft = useCallback((pathDraft: string) => update((s) => ({ ...s, pathDraft })), [update]);

  const openDialog = useCallback(
    (kind: DialogKind, entry?: SelectedEntry | null) => {
      setError(null);
      if (entry) setSelectedEntry(entry);
      if (kind === "move") setMoveDraft(entry?.path ?? "");
      if (kind === "rename") setRenameDraft(entry?.name ?? "");
      setDialog(kind);
    },
    [setError],
  );

  const openCreate = useCallback(
    (mode: CreateMode, basePath = "") => {
      setCreateMode(mode);
      setCreateDraft("");
      setCreatePathDraft(basePath);
      openDialog("create");
    },
    [openDialog],
  );

  const closeDialog = useCallback(() => {
    if (dialog === "create") {
      setCreateDraft("");
      setCreatePathDraft("");
    }
    if (dialog === "move") setMoveDraft("");
    setDialog(null);
  }, [dialog]);

  // Runs a change; its error stays in the open dialog, success closes it and refreshes.
  const change = useCallback(
    async (op: () => Promise<CommandOutcome>, after: () => void) => {
      const reply = await settle(op);
      if (failed(reply)) {
        setError(reply.error);
        return;
      }
      after();
      setDialog(null);
      await refresh();
    },
    [refresh, setError],
  );

  const submitCreate = useCallback(async () => {
    const name = createDraft.trim();
    if (!name) return;
    const base = createPathDraft.trim() || stateRef.current.currentPath;
    const target = joinRemotePath(base, name);
    await change(
      () => (createMode === "folder" ? transport.mkdir(target) : transport.createFile(target)),
      () => {
        setCreateDraft("");
        setCreatePathDraft("");
      },
    );
  }, [change, createDraft, createMode, createPathDraft, transport]);

  const endEntryChange = useCallback(() => {
    setContextMenu(null);
    setSelectedEntry(null);
  }, []);

  const submitMove = useCallback(async () => {
    const destination = moveDraft.trim();
    if (!destination || !selectedEntry) return;
    const source = selectedEntry.path;
    await change(() => transport.move(source, destination), () => {
      setMoveDraft("");
      endEntryChange();
    });
  }, [change, endEntryChange, moveDraft, selectedEntry, transport]);

  const submitRename = useCallback(async () => {
    const name = renameDraft.trim();
    if (!name || !selectedEntry) return;
    const source = selectedEntry.path;
    const destination = joinRemotePath(parentRemotePath(source), name);
    await change(() => transport.move(source, destination), endEntryChange);
  }, [change, endEntryChange, renameDraft, selectedEntry, transport]);

  const submitDelete = useCallback(async () => {
    if (!selectedEntry) return;
    const { path, isDir } = selectedEntry;
    await change(() => transport.delete(path, isDir), endEntryChange);
  }, [change, endEntryChange, selectedEntry, transport]);

  const download = useCallback(
    async (entry: SelectedEntry) => {
      setError(null);
      const reply = await settle(() => transport.download(entry.path, entry.name, transferId("dl")));
      if (failed(reply)) setError(reply.error);
    },
    [setError, transport],
  );

  const copyPath = useCallback((path: string) => void copyText(path).catch(() => {}), []);

  const upload = useCallback(
    async (files: DroppedFile[], targetDir: string) => {
      if (files.length === 0) {
        setError(DROP_WITHOUT_FILES);
        return;
      }
      setUploading(true);
      setError(null);
      const reply = await settle(() => transport.uploadFiles(files, targetDir, "up"));
      setUploading(false);
      await refresh();
      // After the refresh, whose listing clears the error: a failed upload must stay on screen.
      if (failed(reply)) setError(reply.error);
    },
    [refresh, setError, transport],
  );

  return {
    transport,
    hostId,
    browser,
    selectedEntry,
    setSelectedEntry,
    contextMenu,
    setContextMenu,
    draggedPath,
    setDraggedPath,
    dropActive,
    setDropActive,
    dropTargetPath,
    setDropTargetPath,
    uploading,
    transfers,
    dialog,
    createMode,
    setCreateMode,
    createDraft,
    setCreateDraft,
    createPathDraft,
    setCreatePathDraft,
    moveDraft,
    setMoveDraft,
    renameDraft,
    setRenameDraft,
    loadList,
    refresh,
    toggleDir,
    openEntry,
    goUp,
    submitPath,
    setPathDraft,
    openDialog,
    openCreate,
    closeDialog,
    submitCreate,
    submitMove,
    submitRename,
    submitDelete,
    download,
    copyPath,
    upload,
    select: (path: string) => update((s) => ({ ...s, selectedPath: path })),
  };
}

