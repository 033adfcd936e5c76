import type { SftpListItem } from "../../types/sftp";

export interface SftpHeaderProps {
  pathDraft: string;
  items: SftpListItem[];
  onPathDraft(text: string): void;
  onSubmitPath(text: string): void;
}

export function SftpHeader({ pathDraft, items, onPathDraft, onSubmitPath }: SftpHeaderProps) {
  const folders = items.filter((i) => i.type === "d").length;
  return (
    <div className="sftp-header">
      <div className="sftp-header__title">Remote Explorer</div>
      <form
        className="sftp-header__path"
        onSubmit={(e) => {
          e.preventDefault();
          // What the field holds now: a submit can come before the typed text is drawn back into it.
          onSubmitPath(e.currentTarget.querySelector("input")?.value ?? pathDraft);
        }}
      >
        <input
          className="sftp-path-input"
          aria-label="Remote path"
          spellCheck={false}
          autoComplete="off"
          value={pathDraft}
          onChange={(e) => onPathDraft(e.target.value)}
        />
      </form>
      <div className="sftp-header__counts">
        <span>{folders} folders</span>
        <span>{items.length - folders} files</span>
      </div>
    </div>
  );
}
