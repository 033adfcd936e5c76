// Pieces the editor's own header, the pane header's tab strip and the problems strip share.

import { basename, directoryParts } from "../../lib/editor/language";
import { editorFileKind } from "../../lib/sftp/paths";

export { basename } from "../../lib/editor/language";
export { severityLabel } from "../../lib/editor/problems";

// The file's parent directories: all but the last muted, the last highlighted; "/" alone for the root.
export function renderDirectoryPath(path: string) {
  const { lead, last } = directoryParts(path);
  return (
    <span className="editor-dir" title={path}>
      <span className="editor-dir__lead">{lead}</span>
      {last && <span className="editor-dir__last">{last}</span>}
    </span>
  );
}

export function EditorFileIcon({ path }: { path: string }) {
  return (
    <i className={`codicon codicon-file editor-file-icon editor-file-icon--${editorFileKind(basename(path))}`} aria-hidden="true" />
  );
}

export function SaveIcon() {
  return (
    <svg className="editor-save-icon" width="14" height="14" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        d="M2.5 1h9.3L15 4.2v9.3c0 .8-.7 1.5-1.5 1.5h-11C1.7 15 1 14.3 1 13.5v-11C1 1.7 1.7 1 2.5 1zm0 1a.5.5 0 0 0-.5.5v11c0 .3.2.5.5.5H4V9.5c0-.3.2-.5.5-.5h7c.3 0 .5.2.5.5V14h1.5c.3 0 .5-.2.5-.5V4.6L11.4 2H11v3.5c0 .3-.2.5-.5.5h-5a.5.5 0 0 1-.5-.5V2H2.5zM6 2v3h4V2H6zm5 12v-4H5v4h6z"
      />
    </svg>
  );
}

export function CloseIcon() {
  return <i className="codicon codicon-close" aria-hidden="true" />;
}
