// The pane's tab list: the listed tabs (or the active file alone), empty entries and repeats left out.
export function paneTabList(editorTabs: string[] | null | undefined, editorPath: string | null | undefined): string[] {
  const listed = editorTabs ?? (editorPath ? [editorPath] : []);
  return [...new Set(listed.filter((p) => typeof p === "string" && p !== ""))];
}
