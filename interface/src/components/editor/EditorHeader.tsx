// The panel's own header, drawn only where no pane header carries the tab strip: the active file's folder,
// the tabs (dirty mark, icon, name; close and drag with more than one), "Unsaved" and the Save button.

import { useRef, useState, type DragEvent } from "react";
import { useAppStore } from "../../store/useAppStore";
import { ContextMenu } from "../menu/ContextMenu";
import { basename, CloseIcon, EditorFileIcon, renderDirectoryPath, SaveIcon } from "./EditorHeaderShared";
import { EDITOR_TAB_PATH_TYPE, editorPaneMarkerType } from "./useEditorSplitDrag";
import { useDocumentView } from "./useEditorDocuments";

const EDITOR_TAB_TYPE = "application/x-tesmoro-editor-tab";
const SOURCE_PANE_TYPE = "application/x-tesmoro-editor-source-pane-id";

export interface EditorHeaderProps {
  paneId: string;
  sessionId: string;
  tabs: string[];
  activePath: string;
  dirty: boolean;
  saving: boolean;
  saveDisabled: boolean;
  onSave(): void;
}

function DirtyMark({ sessionId, path }: { sessionId: string; path: string }) {
  const view = useDocumentView(sessionId, path);
  return view?.dirty ? <span className="editor-header__dirty">•</span> : null;
}

export function EditorHeader({ paneId, sessionId, tabs, activePath, dirty, saving, saveDisabled, onSave }: EditorHeaderProps) {
  const dragged = useRef<string | null>(null);
  const [hint, setHint] = useState<{ targetPath: string; position: "before" | "after" } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; path: string } | null>(null);
  const closable = tabs.length > 1;


  const startDrag = (e: DragEvent, path: string) => {
    e.stopPropagation();
    e.dataTransfer.setData(EDITOR_TAB_TYPE, path);
    e.dataTransfer.setData(EDITOR_TAB_PATH_TYPE, path);
    e.dataTransfer.setData(SOURCE_PANE_TYPE, paneId);
    e.dataTransfer.setData(editorPaneMarkerType(paneId), "1");
    e.dataTransfer.setData("text/plain", path);
    e.dataTransfer.effectAllowed = "move";
    dragged.current = path;
    useAppStore.getState().setDraggingEditorTab({ sourcePaneId: paneId, editorPath: path });
  };

  const endDrag = () => {
    dragged.current = null;
    setHint(null);
    useAppStore.getState().setDraggingEditorTab(null);
  };

  const positionOver = (e: DragEvent): "before" | "after" => {
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    return e.clientX < rect.left + rect.width / 2 ? "before" : "after";
  };

  const overTab = (e: DragEvent, path: string) => {
    if (!Array.from(e.dataTransfer.types).includes(EDITOR_TAB_TYPE) || dragged.current === path) return;
    e.preventDefault();
    const position = positionOver(e);
    if (hint?.targetPath !== path || hint.position !== position) setHint({ targetPath: path, position });
  };

  const dropOnTab = (e: DragEvent, path: string) => {
    const from = dragged.current ?? e.dataTransfer.getData(EDITOR_TAB_TYPE);
    if (!from || from === path) return;
    e.preventDefault();
    e.stopPropagation();
    useAppStore.getState().reorderEditorTab(paneId, from, path, positionOver(e));
    endDrag();
  };

  return (
    <div className="editor-header">
      {activePath && renderDirectoryPath(activePath)}
      <div className="editor-header__tabs" role="tablist" aria-label="Editor files" onDragLeave={() => setHint(null)}>
        {tabs.map((path) => {
          const name = basename(path);
          const mark = hint?.targetPath === path ? ` drop-${hint.position}` : "";
          return (
            <div
              key={path}
              role="tab"
              aria-selected={path === activePath}
              className={`editor-header__tab${path === activePath ? " is-active" : ""}${mark}`}
              title={path}
              draggable={closable}
              onClick={() => useAppStore.getState().activateEditorTab(paneId, path)}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ x: e.clientX, y: e.clientY, path });
              }}
              onDragStart={(e) => startDrag(e, path)}
              onDragEnd={endDrag}
              onDragOver={(e) => overTab(e, path)}
              onDrop={(e) => dropOnTab(e, path)}
            >
              <DirtyMark sessionId={sessionId} path={path} />
              <EditorFileIcon path={path} />
              <span className="editor-header__tab-name">{name}</span>
              {closable && (
                <button
                  type="button"
                  className="editor-header__tab-close"
                  aria-label={`Close ${name}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    useAppStore.getState().closeEditorTab(paneId, path);
                  }}
                >
                  <CloseIcon />
                </button>
              )}
            </div>
          );
        })}
      </div>
      {dirty && <span className="editor-header__unsaved">Unsaved</span>}
      <button
        type="button"
        className="editor-header__save"
        title={saving ? "Saving…" : "Save"}
        aria-label={saving ? "Saving" : "Save"}
        disabled={saveDisabled}
        onClick={onSave}
      >
        <SaveIcon />
      </button>
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} className="editor-menu" onClose={() => setMenu(null)}>
          <button
            type="button"
            role="menuitem"
            className="editor-menu__item"
            onClick={() => {
              useAppStore.getState().splitEditorViewInPane(paneId, menu.path, "bottom");
              setMenu(null);
            }}
          >
            Split Down
          </button>
        </ContextMenu>
      )}
    </div>
  );
}
