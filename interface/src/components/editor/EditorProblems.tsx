// The strip under the editor: the focused file's first problems, each a button that takes the cursor there.

import { problemCounts, type ProblemItem, type ProblemSeverity } from "../../lib/editor/problems";

const SEVERITIES: ProblemSeverity[] = ["error", "warning", "info"];

export interface EditorProblemsProps {
  problems: ProblemItem[];
  onSelect(problem: ProblemItem): void;
}

export function EditorProblems({ problems, onSelect }: EditorProblemsProps) {
  const counts = problemCounts(problems);
  return (
    <div className="editor-problems" aria-label="Problems">
      <div className="editor-problems__head">
        <span className="editor-problems__title">Problems</span>
        {SEVERITIES.filter((s) => counts[s] > 0).map((s) => (
          <span key={s} className={`editor-problems__pill editor-problems__pill--${s}`} data-severity={s}>
            {counts[s]}
          </span>
        ))}
        {problems.length === 0 && <span className="editor-problems__empty">No issues</span>}
      </div>
      {problems.length > 0 && (
        <ul className="editor-problems__list">
          {problems.map((p, i) => (
            <li key={`${p.lineNumber}:${p.startColumn}:${i}`}>
              <button type="button" className="editor-problems__item" onClick={() => onSelect(p)}>
                <span className={`editor-problems__where editor-problems__where--${p.severity}`}>
                  {`${p.severity} · L${p.lineNumber}:${p.startColumn}`}
                </span>
                <span className="editor-problems__message">{p.message}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
