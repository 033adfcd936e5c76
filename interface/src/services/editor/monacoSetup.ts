// The editor environment of the page: the editor module the page bundles (so nothing is fetched from the
// network), its workers served with the page, the TypeScript settings, the colour theme, the grammar colouring
// and the documents' buffers as editor models. Everything here happens once per page.

import { loader } from "@monaco-editor/react";
import * as monaco from "monaco-editor";
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker.js?worker";
import CssWorker from "monaco-editor/esm/vs/language/css/css.worker.js?worker";
import HtmlWorker from "monaco-editor/esm/vs/language/html/html.worker.js?worker";
import JsonWorker from "monaco-editor/esm/vs/language/json/json.worker.js?worker";
import TsWorker from "monaco-editor/esm/vs/language/typescript/ts.worker.js?worker";
import { detectLanguageFromPath, toEditorModelPath } from "../../lib/editor/language";
import type { LineEnding } from "../../lib/editor/textLayout";
import { setBufferFactory, type TextBuffer } from "./documents";

export type MonacoApi = typeof monaco;
export const THEME_NAME = "tesmoro-monaco";

loader.config({ monaco });

const WORKER_BY_LABEL: Record<string, new () => Worker> = {
  json: JsonWorker,
  css: CssWorker,
  scss: CssWorker,
  less: CssWorker,
  html: HtmlWorker,
  handlebars: HtmlWorker,
  razor: HtmlWorker,
  typescript: TsWorker,
  javascript: TsWorker,
};

function modelBuffer(sessionId: string, path: string, text: string, eol: LineEnding): TextBuffer {
  const uri = monaco.Uri.parse(toEditorModelPath(sessionId, path));
  monaco.editor.getModel(uri)?.dispose();
  const model = monaco.editor.createModel(text, detectLanguageFromPath(path), uri);
  const setEol = (e: LineEnding) =>
    model.setEOL(e === "\r\n" ? monaco.editor.EndOfLineSequence.CRLF : monaco.editor.EndOfLineSequence.LF);
  setEol(eol);
  return {
    getValue: () => model.getValue(),
    version: () => model.getAlternativeVersionId(),
    reset(next, nextEol) {
      model.setValue(next);
      setEol(nextEol);
    },
    onChange(cb) {
      const sub = model.onDidChangeContent(() => cb());
      return () => sub.dispose();
    },
    dispose: () => model.dispose(),
  };
}

// The editor drops its own pending work (a delayed request to a worker, a decoration pass) when a model is
// switched or disposed, rejecting promises with a cancellation that nothing of ours awaits: not a fault.
function isEditorCancellation(reason: unknown): boolean {
  return reason instanceof Error && reason.name === "Canceled" && reason.message === "Canceled";
}

let initialized = false;
export function initializeMonacoStack(): MonacoApi {
  if (initialized) return monaco;
  initialized = true;
  self.addEventListener("unhandledrejection", (event) => {
    if (isEditorCancellation(event.reason)) event.preventDefault();
  });
  self.MonacoEnvironment = {
    getWorker(_workerId: string, label: string) {
      const Ctor = WORKER_BY_LABEL[label] ?? EditorWorker;
      return new Ctor();
    },
  };
  for (const id of ["javascriptreact", "typescriptreact"]) {
    if (!monaco.languages.getLanguages().some((l) => l.id === id)) monaco.languages.register({ id });
  }
  setBufferFactory(modelBuffer);
  return monaco;
}

// Changing the defaults restarts the TypeScript worker, so they are set once for the page.
let typescriptConfigured = false;
export function configureTypeScriptDefaults(): void {
  if (typescriptConfigured) return;
  typescriptConfigured = true;
  const ts = monaco.typescript;
  const compilerOptions: monaco.typescript.CompilerOptions = {
    allowJs: true,
    allowNonTsExtensions: true,
    resolveJsonModule: true,
    esModuleInterop: true,
    allowSyntheticDefaultImports: true,
    strict: true,
    noEmit: true,
    isolatedModules: true,
    forceConsistentCasingInFileNames: true,
    // ES2022; the editor's enum names targets only up to ES2020.
    target: 9 as monaco.typescript.ScriptTarget,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.NodeJs,
    jsx: ts.JsxEmit.ReactJSX,
  };
  const diagnostics = { noSemanticValidation: false, noSyntaxValidation: false, noSuggestionDiagnostics: false };
  ts.typescriptDefaults.setCompilerOptions(compilerOptions);
  ts.javascriptDefaults.setCompilerOptions({ ...compilerOptions, checkJs: true });
  for (const defaults of [ts.typescriptDefaults, ts.javascriptDefaults]) {
    defaults.setDiagnosticsOptions(diagnostics);
    defaults.setEagerModelSync(true);
  }
}

export function defineEditorTheme(): void {
  monaco.editor.defineTheme(THEME_NAME, {
    base: "vs-dark",
    inherit: true,
    rules: [],
    colors: {
      "editor.background": "#090a0c",
      "editorLineNumber.foreground": "#555555",
      "editorLineNumber.activeForeground": "#38d9ec",
      "editorCursor.foreground": "#38d9ec",
      "editor.selectionBackground": "#1f4c52",
      "editor.lineHighlightBorder": "#00000000",
      "editor.lineHighlightBackground": "#0f2023",
      "editor.lineHighlightOnlyWhenFocus": "#0f2023",
      "editorStickyScroll.background": "#0d0f12",
      "editorSuggestWidget.background": "#111214",
      "editorSuggestWidget.border": "#1f3338",
    },
  });
  monaco.editor.setTheme(THEME_NAME);
}

// Grammar colouring, loaded on demand once for the page; failures keep the built-in colouring.
let grammars: Promise<string[]> | null = null;
export function attachEditorEnhancements(): Promise<string[]> {
  grammars ??= import("./textmate").then((m) => m.installGrammars(monaco)).catch(() => []);
  return grammars;
}
