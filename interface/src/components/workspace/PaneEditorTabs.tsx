// The editor's tab strip in the pane header: the active file's folder, then one tab per open file. A click
// activates, the close control closes (never the last tab), a drag along the strip reorders, and a drag onto
// a pane body or another pane's header splits (the drop targets read the drag's data).

import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../store/useAppStore";
import { basename, EditorFileIcon, renderDirectoryPath } from "../editor/EditorHeaderShared";
import { EDITOR_TAB_TYPE, setupEditorTabDragData } from "./paneDragTransfer";
import { isRealLeave, useNativeDropTarget } from "./useNativeDropTarget";
import "./paneEditorTabs.css";

export interface PaneEditorTabsProps {
  paneId: string;
  editorPath: string | undefined;
  editorTabs: string[];
}

interface DropMark {
  path: string;
  position: "before" | "after";
}

const TAB_PATH_ATTR = "data-editor-tab-path";

function tabUnder(event: DragEvent): HTMLElement | null {
  return (event.target as Element | null)?.closest?.<HTMLElement>(`[${TAB_PATH_ATTR}]`) ?? null;
}

export function PaneEditorTabs({ paneId, editorPath, editorTabs }: PaneEditorTabsProps) {
  const tabs = [...new Set(editorTabs.filter(Boolean))];
  const [mark, setMark] = useState<DropMark | null>(null);
  const markRef = useRef<DropMark | null>(null);
  const showMark = (next: DropMark | null) => {
    const prev = markRef.current;
    if (prev?.path === next?.path && prev?.position === next?.position) return;
    markRef.current = next;
    setMark(next);
  };

  // The tab being dragged out of this strip, as the drag start recorded it in the store.
  const recorded = () => {
    const held = useAppStore.getState().draggingEditorTab;
    return held?.sourcePaneId === paneId ? held.editorPath : null;
  };

  // A split can take the strip away in the middle of its own drag; the drag end then never arrives here.
  useEffect(
    () => () => {
      if (useAppStore.getState().draggingEditorTab?.sourcePaneId === paneId) useAppStore.getState().setDraggingEditorTab(null);
    },
    [paneId],
  );

  const stripRef = useNativeDropTarget({
    dragover: (event) => {
      if (!recorded() && !event.dataTransfer?.types.includes(EDITOR_TAB_TYPE)) return;
      const over = tabUnder(event);
      const path = over?.getAttribute(TAB_PATH_ATTR);
      const moving = recorded();
      if (!over || !path || path === moving) {
        showMark(null);
        return;
      }
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
      const r = over.getBoundingClientRect();
      showMark({ path, position: event.clientX < r.left + r.width / 2 ? "before" : "after" });
    },
    dragleave: (event, element) => {
      if (isRealLeave(event, element)) showMark(null);
    },
    drop: (event) => {
      const target = markRef.current;
      showMark(null);
      if (!target) return;
      event.preventDefault();
      event.stopPropagation();
      const moving = recorded() || event.dataTransfer?.getData(EDITOR_TAB_TYPE) || "";
      if (moving && moving !== target.path) useAppStore.getState().reorderEditorTab(paneId, moving, target.path, target.position);
    },
  });

  const endDrag = () => {
    showMark(null);
    // Cleared on the next task, so a drop target handling the drop after the drag's end still reads it.
    setTimeout(() => {
      const held = useAppStore.getState().draggingEditorTab;
      if (held?.sourcePaneId === paneId) useAppStore.getState().setDraggingEditorTab(null);
    }, 0);
  };

  return (
    <div className="pane-editor-tabs">
      <span className="pane-editor-tabs__dir">{renderDirectoryPath(editorPath ?? "")}</span>
      <div ref={stripRef} className="pane-editor-tabs__strip" role="tablist" aria-label="Editor files">
        {tabs.map((path) => {
          const name = basename(path);
          const active = path === editorPath;
          const markClass = mark?.path === path ? ` pane-editor-tab--drop-${mark.position}` : "";
          const close = () => useAppStore.getState().closeEditorTab(paneId, path);
          return (
            <div
              key={path}
              className={`pane-editor-tab${active ? " is-active" : ""}${markClass}`}
              role="tab"
              aria-selected={active}
              tabIndex={0}
              title={path}
              draggable
              {...{ [TAB_PATH_ATTR]: path }}
              onClick={() => useAppStore.getState().activateEditorTab(paneId, path)}
              onKeyDown={(e) => {
                if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
                e.preventDefault();
                useAppStore.getState().activateEditorTab(paneId, path);
              }}
              onDragStart={(e) => {
                // The header around the strip drags the whole pane; this drag is the tab's alone.
                e.stopPropagation();
                setupEditorTabDragData(e.dataTransfer, paneId, path);
                useAppStore.getState().setDraggingEditorTab({ sourcePaneId: paneId, editorPath: path });
              }}
              onDragEnd={(e) => {
                e.stopPropagation();
                endDrag();
              }}
            >
              <EditorFileIcon path={path} />
              <span className="pane-editor-tab__name">{name}</span>
              {tabs.length > 1 && (
                <span
                  className="pane-editor-tab__close"
                  role="button"
                  tabIndex={0}
                  aria-label={`Close ${name}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    close();
                  }}
                  onKeyDown={(e) => {
                    if (e.key !== "Enter" && e.key !== " ") return;
                    e.preventDefault();
                    e.stopPropagation();
                    close();
                  }}
                >
                  <i className="codicon codicon-close" aria-hidden="true" />
                </span>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
