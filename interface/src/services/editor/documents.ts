// The editor's open files, kept per session and path outside any panel: moving, splitting or re-tabbing an
// editor pane mounts a new panel, and its unsaved text must still be there. A file's text lives in a buffer
// (the editor's model in the page); the document adds what was last read or written and whether it may be
// written at all. Everything of a session goes when no pane holds the session any more.

import { base64ToBytes } from "../../lib/base64";
import { toEditorText, toFileText, type LineEnding, type TextLayout } from "../../lib/editor/textLayout";
import { gateway } from "../../platform/gateway";
import type { Unsubscribe } from "../../types/api";

export const NOT_UTF8_NOTICE = "This file is not valid UTF-8 text. It is open read-only and cannot be saved.";
const READ_REPLY_UNREADABLE = "The file's content could not be read from the reply";

// The text of one file as the editor edits it.
export interface TextBuffer {
  getValue(): string;
  // Changes with every edit; returns to an earlier number when an undo brings back that text.
  version(): number;
  reset(text: string, eol: LineEnding): void;
  onChange(cb: () => void): Unsubscribe;
  dispose(): void;
}

export type BufferFactory = (sessionId: string, path: string, text: string, eol: LineEnding) => TextBuffer;

// What a panel renders from; a new object whenever any of it changes.
export interface DocumentView {
  loading: boolean;
  // The read failed: the editor shows nothing of the file and nothing may be written over it.
  failed: boolean;
  // Set for a file that is shown but must never be written back (not UTF-8).
  readOnlyNotice: string | null;
  dirty: boolean;
  saving: boolean;
}

interface EditorDocument {
  sessionId: string;
  path: string;
  buffer: TextBuffer | null;
  stopWatching: Unsubscribe | null;
  savedText: string;
  savedVersion: number;
  layout: TextLayout;
  readSeq: number;
  view: DocumentView;
}

export type SaveOutcome = { ok: true } | { error: string } | { skipped: true };

const documents = new Map<string, EditorDocument>();
const listeners = new Map<string, Set<() => void>>();

// A plain-text buffer; the page replaces it with the editor's models once the editor has loaded.
function plainBuffer(_sessionId: string, _path: string, text: string): TextBuffer {
  let value = text;
  let version = 1;
  const changes = new Set<() => void>();
  return {
    getValue: () => value,
    version: () => version,
    reset(next) {
      value = next;
      version += 1;
      for (const cb of [...changes]) cb();
    },
    onChange(cb) {
      changes.add(cb);
      return () => changes.delete(cb);
    },
    dispose: () => changes.clear(),
  };
}

let createBuffer: BufferFactory = plainBuffer;

export function setBufferFactory(factory: BufferFactory): void {
  createBuffer = factory;
}

const keyOf = (sessionId: string, path: string) => `${sessionId}\u0000${path}`;

function notify(key: string): void {
  for (const cb of [...(listeners.get(key) ?? [])]) cb();
}

function update(doc: EditorDocument, partial: Partial<DocumentView>): void {
  const next = { ...doc.view, ...partial };
  if ((Object.keys(next) as (keyof DocumentView)[]).every((k) => next[k] === doc.view[k])) return;
  doc.view = next;
  notify(keyOf(doc.sessionId, doc.path));
}

function isDirty(doc: EditorDocument): boolean {
  return !!doc.buffer && doc.buffer.version() !== doc.savedVersion;
}

function setText(doc: EditorDocument, text: string, eol: LineEnding): void {
  if (doc.buffer) {
    doc.buffer.reset(text, eol);
    return;
  }
  doc.buffer = createBuffer(doc.sessionId, doc.path, text, eol);
  doc.stopWatching = doc.buffer.onChange(() => update(doc, { dirty: isDirty(doc) }));
}

export function subscribeDocument(sessionId: string, path: string, cb: () => void): Unsubscribe {
  const key = keyOf(sessionId, path);
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(cb);
  return () => {
    set.delete(cb);
    if (set.size === 0 && listeners.get(key) === set) listeners.delete(key);
  };
}

export function documentView(sessionId: string, path: string): DocumentView | null {
  return documents.get(keyOf(sessionId, path))?.view ?? null;
}

export function documentBuffer(sessionId: string, path: string): TextBuffer | null {
  return documents.get(keyOf(sessionId, path))?.buffer ?? null;
}

function replyError(reply: unknown): string | null {
  if (reply && typeof reply === "object" && typeof (reply as { error?: unknown }).error === "string") {
    return (reply as { error: string }).error;
  }
  return null;
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

// The file's text when its bytes are UTF-8, null when they are not. The text read replaces bad bytes with
// U+FFFD, so a text holding one is checked against the bytes themselves.
async function strictText(sessionId: string, path: string, content: string): Promise<string | null> {
  if (!content.includes("\uFFFD")) return content;
  let reply: unknown;
  try {
    reply = await gateway().sftp.readFileBase64(sessionId, path);
  } catch {
    return null;
  }
  const base64 = (reply as { base64?: unknown } | null)?.base64;
  const bytes = typeof base64 === "string" ? base64ToBytes(base64) : null;
  if (!bytes) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

// Reads the file unless it is read or being read; a document whose read failed is read again. Answers the
// read's error text, null on success, or undefined when nothing was read or the reply no longer counts.
export async function readDocument(sessionId: string, path: string): Promise<string | null | undefined> {
  const key = keyOf(sessionId, path);
  let doc = documents.get(key);
  if (doc && (doc.view.loading || !doc.view.failed)) return undefined;
  if (!doc) {
    doc = {
      sessionId,
      path,
      buffer: null,
      stopWatching: null,
      savedText: "",
      savedVersion: 0,
      layout: toEditorText("").layout,
      readSeq: 0,
      view: { loading: true, failed: false, readOnlyNotice: null, dirty: false, saving: false },
    };
    documents.set(key, doc);
    notify(key);
  } else {
    update(doc, { loading: true });
  }
  const seq = ++doc.readSeq;
  const current = () => documents.get(key) === doc && doc.readSeq === seq;

  let reply: unknown;
  try {
    reply = await gateway().sftp.readFile(sessionId, path);
  } catch (error) {
    reply = { error: failureText(error) };
  }
  if (!current()) return undefined;
  let error = replyError(reply);
  let raw: string | null = null;
  let notice: string | null = null;
  if (error === null) {
    const content = (reply as { content?: unknown } | null)?.content;
    if (content === undefined || content === null) raw = "";
    else if (typeof content === "string") raw = content;
    else error = READ_REPLY_UNREADABLE;
  }
  if (raw !== null) {
    const strict = await strictText(sessionId, path, raw);
    if (!current()) return undefined;
    if (strict === null) notice = NOT_UTF8_NOTICE;
    else raw = strict;
  }
  if (error !== null || raw === null) {
    setText(doc, "", "\n");
    doc.savedText = "";
    doc.savedVersion = doc.buffer!.version();
    update(doc, { loading: false, failed: true, readOnlyNotice: null, dirty: false });
    return error ?? READ_REPLY_UNREADABLE;
  }
  const { text, layout } = toEditorText(raw);
  setText(doc, text, layout.eol);
  doc.savedText = text;
  doc.layout = layout;
  doc.savedVersion = doc.buffer!.version();
  update(doc, { loading: false, failed: false, readOnlyNotice: notice, dirty: false });
  return null;
}

// Writes the document's text when it has unsaved changes and may be written. Only the text that was sent
// counts as saved: edits made while the write ran keep the document dirty.
export async function saveDocument(sessionId: string, path: string): Promise<SaveOutcome> {
  const doc = documents.get(keyOf(sessionId, path));
  if (!doc || !doc.buffer) return { skipped: true };
  const { loading, failed, readOnlyNotice, saving } = doc.view;
  if (loading || failed || readOnlyNotice !== null || saving || !isDirty(doc)) return { skipped: true };
  const buffer = doc.buffer;
  const version = buffer.version();
  const text = buffer.getValue();
  if (text === doc.savedText) {
    doc.savedVersion = version;
    update(doc, { dirty: false });
    return { skipped: true };
  }
  const fileText = toFileText(doc.layout, doc.savedText, text);
  update(doc, { saving: true });
  let reply: unknown;
  try {
    reply = await gateway().sftp.writeFile(sessionId, path, fileText);
  } catch (error) {
    reply = { error: failureText(error) };
  }
  if (documents.get(keyOf(sessionId, path)) !== doc) return { skipped: true };
  const error = replyError(reply);
  if (error !== null) {
    update(doc, { saving: false });
    return { error };
  }
  doc.savedText = text;
  doc.savedVersion = version;
  doc.layout = { ...toEditorText(fileText).layout, eol: doc.layout.eol };
  update(doc, { saving: false, dirty: isDirty(doc) });
  return { ok: true };
}

function disposeDocument(key: string, doc: EditorDocument): void {
  documents.delete(key);
  doc.stopWatching?.();
  doc.buffer?.dispose();
  notify(key);
}

export function disposeSessionDocuments(sessionId: string): void {
  for (const [key, doc] of [...documents]) if (doc.sessionId === sessionId) disposeDocument(key, doc);
}

// Every document whose text differs from the text last read from or written to its file, in opening order.
export function unsavedDocuments(): { sessionId: string; path: string }[] {
  return [...documents.values()]
    .filter((d) => d.buffer !== null && !d.view.loading && d.buffer.getValue() !== d.savedText)
    .map((d) => ({ sessionId: d.sessionId, path: d.path }));
}

// Sessions that still have documents.
export function documentSessions(): Set<string> {
  return new Set([...documents.values()].map((d) => d.sessionId));
}

// Every document gone (page unload, tests).
export function disposeAllDocuments(): void {
  for (const [key, doc] of [...documents]) disposeDocument(key, doc);
}
