// The listing half of the file panel as plain state transitions: which directory is shown, its sorted
// entries, the expanded subdirectories and the generation that tells the newest listing from superseded ones.

import type { SftpListItem } from "../../types/sftp";
import { sortItems } from "./paths";

export interface BrowserState {
  generation: number;
  currentPath: string;
  pathDraft: string;
  selectedPath: string | null;
  items: SftpListItem[];
  listed: boolean; // the last listing succeeded
  loading: boolean;
  error: string | null;
  expanded: Record<string, boolean>;
  childLists: Record<string, SftpListItem[]>;
  loadingChildren: Record<string, boolean>;
}

export function initialBrowserState(path: string): BrowserState {
  return {
    generation: 0,
    currentPath: path,
    pathDraft: path,
    selectedPath: path,
    items: [],
    listed: false,
    loading: false,
    error: null,
    expanded: {},
    childLists: {},
    loadingChildren: {},
  };
}

const collapsed = { expanded: {}, childLists: {}, loadingChildren: {} };

// A listing of `path` begins: its generation is the state's new one.
export function beginListing(state: BrowserState, path: string): BrowserState {
  return { ...state, generation: state.generation + 1, loading: true, error: null, pathDraft: path };
}

// The reply of the listing of `generation`; a superseded one changes nothing.
export function finishListing(
  state: BrowserState,
  generation: number,
  path: string,
  reply: { files: SftpListItem[] } | { error: string },
): BrowserState {
  if (generation !== state.generation) return state;
  if ("error" in reply) {
    return { ...state, loading: false, items: [], listed: false, pathDraft: state.currentPath, error: reply.error };
  }
  const moved = path !== state.currentPath;
  return {
    ...state,
    ...(moved ? collapsed : {}),
    loading: false,
    items: sortItems(reply.files),
    listed: true,
    currentPath: path,
    selectedPath: path,
    pathDraft: path,
  };
}

// A directory row's chevron: flips its flag; `needsList` tells the caller to list it.
export function toggleExpanded(state: BrowserState, path: string): { state: BrowserState; needsList: boolean } {
  const open = !state.expanded[path];
  const needsList = open && !state.childLists[path] && !state.loadingChildren[path];
  return {
    state: {
      ...state,
      selectedPath: path,
      expanded: { ...state.expanded, [path]: open },
      loadingChildren: needsList ? { ...state.loadingChildren, [path]: true } : state.loadingChildren,
    },
    needsList,
  };
}

// The child listing of an expanded directory; after a move to another directory (the expansions are gone)
// it is dropped.
export function finishChildListing(
  state: BrowserState,
  path: string,
  reply: { files: SftpListItem[] } | { error: string },
): BrowserState {
  if (!state.loadingChildren[path]) return state;
  const { [path]: _done, ...loadingChildren } = state.loadingChildren;
  if ("error" in reply) {
    return { ...state, loadingChildren, expanded: { ...state.expanded, [path]: false }, error: reply.error };
  }
  return { ...state, loadingChildren, childLists: { ...state.childLists, [path]: sortItems(reply.files) } };
}

export function expandedPaths(state: BrowserState): string[] {
  return Object.keys(state.expanded).filter((p) => state.expanded[p]);
}

// A refresh's child lists, applied only when no other listing began meanwhile (`startGeneration` is the
// generation before the refresh's own listing); a failed fetch keeps its old list.
export function applyRefreshedChildren(
  state: BrowserState,
  startGeneration: number,
  results: { path: string; reply: { files: SftpListItem[] } | { error: string } }[],
): BrowserState {
  if (state.generation !== startGeneration + 1) return state;
  const childLists = { ...state.childLists };
  for (const { path, reply } of results) if ("files" in reply) childLists[path] = sortItems(reply.files);
  return { ...state, childLists };
}
