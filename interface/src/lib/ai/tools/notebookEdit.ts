// NotebookEdit's cell editing: which cell the model means, what it does to it, and the notebook text written
// back. The read and the write around it are the file tools'.

export const NOTEBOOK_NEEDS_SESSION = "Error: NotebookEdit requires an active agent SSH session.";
export const NOTEBOOK_PATH_REQUIRED = "Error: notebook path is required.";

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** The notebook path the model gave: path, else file_path, else notebook_path (trimmed); "" without one. */
export function notebookPath(input: Json): string {
  for (const key of ["path", "file_path", "notebook_path"]) {
    const v = text(input[key])?.trim();
    if (v) return v;
  }
  return "";
}

/** A cell source as the notebook format keeps it: lines that end in "\n", the last one without. */
export function sourceLines(source: string): string[] {
  const normalized = source.replace(/\r\n/g, "\n");
  if (normalized === "") return [];
  const parts = normalized.split("\n");
  const lines = parts.map((line, i) => (i < parts.length - 1 ? line + "\n" : line));
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

function firstDefined(input: Json, keys: string[]): unknown {
  for (const key of keys) if (input[key] !== undefined && input[key] !== null) return input[key];
  return undefined;
}

/**
 * The index of the cell the call names, null for none. A cell_id that names no cell names nothing, so a
 * mistyped id never lands on the first cell.
 */
function targetIndex(cells: unknown[], input: Json): { index: number | null; outOfRange: boolean } {
  let index: number | null = null;
  const number = firstDefined(input, ["cell_number", "cell_index", "cellIndex"]);
  const asNumber = typeof number === "number" ? number : typeof number === "string" && number.trim() ? Number(number) : NaN;
  if (Number.isFinite(asNumber)) index = Math.trunc(asNumber) - 1;
  const id = firstDefined(input, ["cell_id", "cellId"]);
  const idText = id === undefined ? "" : String(id).trim();
  if (idText) {
    const found = cells.findIndex((c) => isObject(c) && String(c.id ?? "") === idText);
    if (found >= 0) index = found;
    else if (index === null) return { index: null, outOfRange: false };
  } else if (index === null && cells.length > 0) {
    index = 0;
  }
  if (index !== null && (index < 0 || index >= cells.length)) return { index: null, outOfRange: true };
  return { index, outOfRange: false };
}

export type NotebookEditOutcome = { ok: true; text: string } | { ok: false; error: string };

/** The notebook text after the call's edit, written with two-space indentation and a final line feed. */
export function applyNotebookEdit(notebookText: string, input: Json, path: string): NotebookEditOutcome {
  const invalid: NotebookEditOutcome = { ok: false, error: `Error: notebook is not valid JSON: ${path}` };
  let notebook: unknown;
  try {
    notebook = JSON.parse(notebookText);
  } catch {
    return invalid;
  }
  if (!isObject(notebook)) return invalid;
  const cells: unknown[] = Array.isArray(notebook.cells) ? [...notebook.cells] : [];
  const { index, outOfRange } = targetIndex(cells, input);
  if (outOfRange) return { ok: false, error: `Error: notebook cell index out of range for ${path}` };
  const operation = (text(input.edit_mode) ?? text(input.operation) ?? "replace").trim().toLowerCase() || "replace";
  const source = sourceLines(text(input.new_source) ?? text(input.source) ?? text(input.content) ?? "");
  const cellType = text(input.cell_type)?.trim() || "code";

  if (operation === "delete") {
    if (index === null) return { ok: false, error: "Error: cannot delete notebook cell because no target cell was found." };
    cells.splice(index, 1);
  } else if (operation === "insert" || operation === "insert_after" || operation === "insert_before") {
    const cell: Json = { cell_type: cellType, metadata: {}, source };
    if (cellType === "code") Object.assign(cell, { execution_count: null, outputs: [] });
    const at = operation === "insert_before" ? (index ?? 0) : index === null ? cells.length : index + 1;
    cells.splice(at, 0, cell);
  } else {
    if (index === null) return { ok: false, error: "Error: cannot replace notebook cell because no target cell was found." };
    const old = isObject(cells[index]) ? (cells[index] as Json) : {};
    const cell: Json = { ...old, source };
    if ((old.cell_type ?? "code") === "code") {
      cell.execution_count = null;
      cell.outputs = Array.isArray(old.outputs) ? old.outputs : [];
    }
    cells[index] = cell;
  }
  return { ok: true, text: JSON.stringify({ ...notebook, cells }, null, 2) + "\n" };
}
