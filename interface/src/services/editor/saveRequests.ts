// A save asked of one pane's editor by a part that shares no parent with it (the pane header's Save button):
// a plain window event named after the pane.

export const EDITOR_SAVE_EVENT_PREFIX = "tesmoro:editor-save:";

export function editorSaveEventName(paneId: string): string {
  return EDITOR_SAVE_EVENT_PREFIX + paneId;
}

export function requestEditorSave(paneId: string): void {
  window.dispatchEvent(new Event(editorSaveEventName(paneId)));
}
