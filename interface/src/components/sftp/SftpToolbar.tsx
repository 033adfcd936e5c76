import { pathParts } from "../../lib/sftp/paths";

export interface SftpToolbarProps {
  currentPath: string;
  onBack(): void;
  onNavigate(path: string): void;
  onRefresh(): void;
  onNewFolder(): void;
}

export function SftpToolbar({ currentPath, onBack, onNavigate, onRefresh, onNewFolder }: SftpToolbarProps) {
  const parts = pathParts(currentPath);
  return (
    <div className="sftp-toolbar">
      <button type="button" className="sftp-icon-btn" title="Back" aria-label="Back" disabled={currentPath === "/"} onClick={onBack}>
        <i className="codicon codicon-arrow-left" aria-hidden />
      </button>
      <nav className="sftp-breadcrumbs" aria-label="Breadcrumbs">
        {parts.map((part, i) => (
          <button
            key={part.path}
            type="button"
            className={`sftp-breadcrumb${i === parts.length - 1 ? " is-active" : ""}`}
            aria-current={i === parts.length - 1 ? "location" : undefined}
            title={part.path}
            onClick={() => onNavigate(part.path)}
          >
            {part.label}
          </button>
        ))}
      </nav>
      <button type="button" className="sftp-icon-btn" title="Refresh" aria-label="Refresh" onClick={onRefresh}>
        <i className="codicon codicon-refresh" aria-hidden />
      </button>
      <button type="button" className="sftp-icon-btn" title="New folder" aria-label="New folder" onClick={onNewFolder}>
        <i className="codicon codicon-new-folder" aria-hidden />
      </button>
    </div>
  );
}
