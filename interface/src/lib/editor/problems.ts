// The problems strip's entries, made from the editor's markers.

export type ProblemSeverity = "error" | "warning" | "info";

export interface ProblemItem {
  severity: ProblemSeverity;
  message: string;
  lineNumber: number;
  startColumn: number;
}

export const MAX_PROBLEMS = 8;

// The editor's marker severities: 8 error, 4 warning; hints (1) and information (2) read as info.
export function severityLabel(severity: number): ProblemSeverity {
  if (severity === 8) return "error";
  if (severity === 4) return "warning";
  return "info";
}

interface MarkerLike {
  severity: number;
  message: string;
  startLineNumber: number;
  startColumn: number;
}

export function problemsFromMarkers(markers: readonly MarkerLike[]): ProblemItem[] {
  return markers.slice(0, MAX_PROBLEMS).map((m) => ({
    severity: severityLabel(m.severity),
    message: m.message,
    lineNumber: m.startLineNumber,
    startColumn: m.startColumn,
  }));
}

export function problemCounts(problems: readonly ProblemItem[]): Record<ProblemSeverity, number> {
  const counts: Record<ProblemSeverity, number> = { error: 0, warning: 0, info: 0 };
  for (const p of problems) counts[p.severity] += 1;
  return counts;
}
