// The body of an editor pane: one or two editor views on the pane's files, the problems of the focused file,
// and saving. Which files are open and how the pane is split are the pane's fields in the store; the texts
// live in the documents service, so a remounted panel finds them unchanged.

import Editor from "@monaco-editor/react";
import type * as Monaco from "monaco-editor";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { toEditorModelPath } from "../../lib/editor/language";
import { problemsFromMarkers, type ProblemItem } from "../../lib/editor/problems";
import { isEditorSaveKey } from "../../lib/editor/saveKey";
import { paneTabList } from "../../lib/editor/tabs";
import { isMacPlatform } from "../../lib/platformInfo";
import type { DocumentView } from "../../services/editor/documents";
import { editorSaveEventName } from "../../services/editor/saveRequests";
import {
  attachEditorEnhancements,
  configureTypeScriptDefaults,
  defineEditorTheme,
  THEME_NAME,
} from "../../services/editor/monacoSetup";
import { startEditorStack } from "../../actions/editor/documentSessions";
import { useAppStore } from "../../store/useAppStore";
import "./editor.css";
import { EditorHeader } from "./EditorHeader";
import { basename, CloseIcon, EditorFileIcon } from "./EditorHeaderShared";
import { EditorProblems } from "./EditorProblems";
import { useEditorDocuments } from "./useEditorDocuments";
import { useEditorSplitDrag } from "./useEditorSplitDrag";

type ViewName = "primary" | "secondary";
type CodeEditor = Monaco.editor.IStandaloneCodeEditor;

const EDITOR_OPTIONS: Monaco.editor.IStandaloneEditorConstructionOptions = {
  minimap: { enabled: false },
  fontSize: 14,
  fontFamily: "'JetBrains Mono', monospace",
  wordWrap: "on",
  smoothScrolling: true,
  automaticLayout: true,
  scrollBeyondLastLine: false,
  stickyScroll: { enabled: true },
  bracketPairColorization: { enabled: true },
  padding: { top: 14, bottom: 18 },
};
const READ_ONLY_OPTIONS = { ...EDITOR_OPTIONS, readOnly: true };

const loadingEditor = <div className="editor-panel__loading">Loading editor…</div>;

export interface EditorPanelProps {
  paneId: string;
  sessionId: string;
  inlineHeader?: boolean;
}

export default function EditorPanel({ paneId, sessionId, inlineHeader = false }: EditorPanelProps) {
  const [monaco] = useState(startEditorStack);
  const pane = useAppStore(
    useShallow((s) => {
      const p = s.panes[paneId];
      return {
        editorPath: p?.editorPath ?? "",
        editorTabs: p?.editorTabs ?? null,
        secondary: p?.editorSecondaryPath ?? null,
        direction: p?.editorSplitDirection ?? null,
      };
    }),
  );
  const tabs = useMemo(() => paneTabList(pane.editorTabs, pane.editorPath), [pane.editorTabs, pane.editorPath]);
  const activePath = pane.editorPath;
  const secondaryPath = pane.secondary && pane.direction ? pane.secondary : null;
  const docs = useEditorDocuments(paneId, sessionId, activePath, secondaryPath);

  const [focusedView, setFocusedView] = useState<ViewName>("primary");
  const effectiveView: ViewName = focusedView === "secondary" && secondaryPath ? "secondary" : "primary";
  const focusedPath = effectiveView === "secondary" ? secondaryPath! : activePath;
  const focusedDoc = effectiveView === "secondary" ? docs.secondary : docs.primary;

  const editors = useRef<Record<ViewName, CodeEditor | null>>({ primary: null, secondary: null });
  const viewRef = useRef(effectiveView);
  viewRef.current = effectiveView;
  const pathRef = useRef(focusedPath);
  pathRef.current = focusedPath;
  const rootRef = useRef<HTMLDivElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const [problems, setProblems] = useState<ProblemItem[]>([]);
  const split = useEditorSplitDrag(paneId, bodyRef);

  const recomputeProblems = useCallback(() => {
    const model = editors.current[viewRef.current]?.getModel();
    setProblems(model ? problemsFromMarkers(monaco.editor.getModelMarkers({ resource: model.uri })) : []);
  }, [monaco]);

  useEffect(() => {
    const sub = monaco.editor.onDidChangeMarkers((uris) => {
      const uri = editors.current[viewRef.current]?.getModel()?.uri.toString();
      if (uri && uris.some((u) => u.toString() === uri)) recomputeProblems();
    });
    return () => sub.dispose();
  }, [monaco, recomputeProblems]);

  useEffect(recomputeProblems, [recomputeProblems, focusedPath, effectiveView, focusedDoc]);

  const { save } = docs;
  const saveFocused = useCallback(() => void save(pathRef.current), [save]);

  useEffect(() => {
    const name = editorSaveEventName(paneId);
    window.addEventListener(name, saveFocused);
    return () => window.removeEventListener(name, saveFocused);
  }, [paneId, saveFocused]);

  // The save key works only while the focus is in this panel or its pane's header: caught for the whole
  // window it would also write the hidden tabs' editors, and take Ctrl+S from a terminal's shell.
  useEffect(() => {
    const mac = isMacPlatform(navigator);
    const onKey = (e: KeyboardEvent) => {
      if (!isEditorSaveKey(e, mac)) return;
      const root = rootRef.current;
      const target = e.target instanceof Node ? e.target : null;
      if (!root || !target) return;
      const header = root.closest(".pane-chrome")?.querySelector(".pane-chrome__toolbar");
      if (!root.contains(target) && !header?.contains(target)) return;
      e.preventDefault();
      saveFocused();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [saveFocused]);

  const onEditorMount = (view: ViewName, editor: CodeEditor) => {
    editors.current[view] = editor;
    editor.onDidDispose(() => {
      if (editors.current[view] === editor) editors.current[view] = null;
    });
    setFocusedView(view);
    viewRef.current = view;
    configureTypeScriptDefaults();
    defineEditorTheme();
    editor.onDidFocusEditorText(() => setFocusedView(view));
    editor.focus();
    recomputeProblems();
    void attachEditorEnhancements();
  };

  const selectProblem = (p: ProblemItem) => {
    const editor = editors.current[viewRef.current];
    if (!editor) return;
    editor.focus();
    editor.revealLineInCenter(p.lineNumber);
    editor.setPosition({ lineNumber: p.lineNumber, column: p.startColumn });
  };

  const renderView = (view: ViewName, path: string, doc: DocumentView | null, withBar: boolean) => {
    const modelPath = toEditorModelPath(sessionId, path);
    const readOnly = !!doc && (doc.failed || doc.readOnlyNotice !== null);
    return (
      <div className="editor-panel__view" key={view} data-view={view} data-path={path}>
        {withBar && (
          <div className="editor-panel__view-bar">
            <EditorFileIcon path={path} />
            <span className="editor-panel__view-name">{basename(path)}</span>
            {view === "secondary" && (
              <button
                type="button"
                className="editor-panel__view-close"
                aria-label="Close split"
                title="Close split"
                onClick={() => useAppStore.getState().closeEditorSplitInPane(paneId)}
              >
                <CloseIcon />
              </button>
            )}
          </div>
        )}
        <div className="editor-panel__editor">
          {!doc || doc.loading ? (
            loadingEditor
          ) : (
            <Editor
              key={`${view}:${modelPath}`}
              path={modelPath}
              keepCurrentModel
              theme={THEME_NAME}
              loading={loadingEditor}
              options={readOnly ? READ_ONLY_OPTIONS : EDITOR_OPTIONS}
              beforeMount={defineEditorTheme}
              onMount={(editor) => onEditorMount(view, editor)}
            />
          )}
        </div>
      </div>
    );
  };

  const splitShown = secondaryPath !== null;
  const bodyClass = [
    "editor-panel__body",
    splitShown ? `editor-panel__body--${pane.direction}` : "",
    split.dragging ? "editor-panel__body--tab-drag" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const saveDisabled =
    docs.loading ||
    !focusedPath ||
    !focusedDoc ||
    focusedDoc.saving ||
    !focusedDoc.dirty ||
    focusedDoc.failed ||
    focusedDoc.readOnlyNotice !== null;

  return (
    <div ref={rootRef} className="editor-panel" data-pane-id={paneId} data-focused-path={focusedPath}>
      {!inlineHeader && (
        <EditorHeader
          paneId={paneId}
          sessionId={sessionId}
          tabs={tabs}
          activePath={activePath}
          dirty={!!focusedDoc?.dirty}
          saving={!!focusedDoc?.saving}
          saveDisabled={saveDisabled}
          onSave={saveFocused}
        />
      )}
      {focusedDoc?.readOnlyNotice && (
        <div className="editor-panel__notice" role="status">
          {focusedDoc.readOnlyNotice}
        </div>
      )}
      <div ref={bodyRef} className={bodyClass} {...split.handlers}>
        {activePath && renderView("primary", activePath, docs.primary, splitShown)}
        {splitShown && renderView("secondary", secondaryPath, docs.secondary, true)}
        {split.zone && <div className={`editor-panel__drop-preview editor-panel__drop-preview--${split.zone}`} />}
      </div>
      <EditorProblems problems={problems} onSelect={selectProblem} />
    </div>
  );
}
