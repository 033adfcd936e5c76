// Pieces both editor headers draw: the file name, the directory of the active file, the file icon and the
// save icon.

import type { ReactNode } from "react";
import { editorFileKind } from "../../lib/sftp/paths";

// The last non-empty segment of a remote path; the path itself when it has none ("/").
export function basename(path: string): string {
  const segments = path.split("/").filter(Boolean);
  return segments.length ? segments[segments.length - 1] : path;
}

// The folders above a file: "/" alone for a file in the root, else the outer folders muted and the file's own
// folder highlighted (/etc/nginx/nginx.conf reads "/etc/" then "nginx").
export function renderDirectoryPath(path: string | null | undefined): ReactNode {
  const folders = (path ?? "").split("/").filter(Boolean).slice(0, -1);
  if (folders.length === 0) {
    return (
      <span className="editor-dir-path">
        <span className="editor-dir-path__outer">/</span>
      </span>
    );
  }
  const outer = folders.length > 1 ? `/${folders.slice(0, -1).join("/")}/` : "/";
  return (
    <span className="editor-dir-path" title={`/${folders.join("/")}`}>
      <span className="editor-dir-path__outer">{outer}</span>
      <span className="editor-dir-path__current">{folders[folders.length - 1]}</span>
    </span>
  );
}

export function EditorFileIcon({ path }: { path: string }) {
  return <i className={`codicon codicon-file editor-file-icon editor-file-icon--${editorFileKind(basename(path))}`} aria-hidden="true" />;
}

export function SaveIcon() {
  return <i className="codicon codicon-save" aria-hidden="true" />;
}
