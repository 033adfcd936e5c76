import { describe, expect, it } from "vitest";
import { applyNotebookEdit, notebookPath, sourceLines } from "./notebookEdit";

const P = "/w/nb.ipynb";
const notebook = {
  cells: [
    { cell_type: "code", id: "c1", metadata: { tag: 1 }, source: ["print(1)"], execution_count: 4, outputs: [{ output_type: "stream", text: ["1\n"] }] },
    { cell_type: "markdown", id: "m1", metadata: {}, source: ["# Title"] },
    { cell_type: "code", id: "c2", metadata: {}, source: ["x = 2"], execution_count: 5 },
  ],
  metadata: { kernelspec: { name: "python3" } },
  nbformat: 4,
  nbformat_minor: 5,
};
const text = JSON.stringify(notebook);

function edit(input: Record<string, unknown>) {
  const out = applyNotebookEdit(text, input, P);
  if (!out.ok) return out.error;
  expect(out.text.endsWith("}\n")).toBe(true);
  expect(out.text).toBe(JSON.stringify(JSON.parse(out.text), null, 2) + "\n");
  return JSON.parse(out.text) as typeof notebook;
}
const ids = (nb: ReturnType<typeof edit>) =>
  typeof nb === "string" ? nb : nb.cells.map((c: { id?: string; cell_type: string }) => c.id ?? c.cell_type);

describe("NotebookEdit cells", () => {
  it("stores a source as lines that end in a line feed, CRLF read as LF", () => {
    expect(sourceLines("a\r\nb\nc")).toEqual(["a\n", "b\n", "c"]);
    expect(sourceLines("a\n")).toEqual(["a\n"]);
    expect(sourceLines("")).toEqual([]);
  });

  it("takes the path from path, file_path or notebook_path", () => {
    expect(notebookPath({ notebook_path: " /a.ipynb " })).toBe("/a.ipynb");
    expect(notebookPath({ file_path: "/b.ipynb", notebook_path: "/a.ipynb" })).toBe("/b.ipynb");
    expect(notebookPath({ path: "  " })).toBe("");
  });

  it("replaces a cell's source, keeping its members and outputs; a code cell loses its execution count", () => {
    const nb = edit({ cell_number: 1, new_source: "print(2)\nprint(3)" });
    if (typeof nb === "string") throw new Error(nb);
    expect(nb.cells[0]).toEqual({ ...notebook.cells[0], source: ["print(2)\n", "print(3)"], execution_count: null });
    expect(nb.metadata).toEqual(notebook.metadata);
    const md = edit({ cell_id: "m1", source: "## New", cell_type: "code" });
    if (typeof md === "string") throw new Error(md);
    expect(md.cells[1]).toEqual({ cell_type: "markdown", id: "m1", metadata: {}, source: ["## New"] });
    const noOutputs = edit({ cellIndex: 3, content: "y" });
    if (typeof noOutputs === "string") throw new Error(noOutputs);
    expect(noOutputs.cells[2]).toMatchObject({ source: ["y"], execution_count: null, outputs: [] });
  });

  it.each([
    ["no target edits the first cell", { new_source: "z" }, ["c1", "m1", "c2"]],
    ["insert goes after the target", { edit_mode: "insert", cell_number: 2, new_source: "n" }, ["c1", "m1", "code", "c2"]],
    ["insert_before goes before it", { operation: "INSERT_BEFORE", cell_id: "c2", new_source: "n" }, ["c1", "m1", "code", "c2"]],
    ["insert_after by id", { edit_mode: "insert_after", cell_id: "c1", new_source: "n", cell_type: "markdown" }, ["c1", "markdown", "m1", "c2"]],
    ["insert without a number goes after the first cell", { edit_mode: "insert", new_source: "n" }, ["c1", "code", "m1", "c2"]],
    ["delete removes the target", { edit_mode: "delete", cell_id: "m1" }, ["c1", "c2"]],
    ["cell_id wins over cell_number", { edit_mode: "delete", cell_number: 1, cell_id: "c2" }, ["c1", "m1"]],
    ["an unknown cell_id falls back to cell_number", { edit_mode: "delete", cell_number: 1, cell_id: "nope" }, ["m1", "c2"]],
  ])("%s", (_, input, expected) => {
    expect(ids(edit(input))).toEqual(expected);
  });

  it("makes new cells of the asked type, code cells with an empty output list", () => {
    const nb = edit({ edit_mode: "insert_before", cell_number: 1, new_source: "a\r\nb", cell_type: "markdown" });
    if (typeof nb === "string") throw new Error(nb);
    expect(nb.cells[0]).toEqual({ cell_type: "markdown", metadata: {}, source: ["a\n", "b"] });
    const code = applyNotebookEdit('{"cells": []}', { edit_mode: "insert", source: "1" }, P);
    expect(code.ok && JSON.parse(code.text).cells).toEqual([{ cell_type: "code", metadata: {}, source: ["1"], execution_count: null, outputs: [] }]);
  });

  it.each([
    ["bad JSON", "{cells:", {}, `Error: notebook is not valid JSON: ${P}`],
    ["a JSON value that is no notebook", "[1, 2]", {}, `Error: notebook is not valid JSON: ${P}`],
    ["a number past the end", text, { cell_number: 4 }, `Error: notebook cell index out of range for ${P}`],
    ["a number below one", text, { cell_number: 0, edit_mode: "delete" }, `Error: notebook cell index out of range for ${P}`],
    ["replace in an empty notebook", '{"cells": []}', { new_source: "x" }, "Error: cannot replace notebook cell because no target cell was found."],
    ["delete in an empty notebook", "{}", { edit_mode: "delete" }, "Error: cannot delete notebook cell because no target cell was found."],
    ["a mistyped cell_id never lands on the first cell", text, { cell_id: "nope", new_source: "x" }, "Error: cannot replace notebook cell because no target cell was found."],
  ])("refuses %s", (_, source, input, error) => {
    expect(applyNotebookEdit(source, input, P)).toEqual({ ok: false, error });
  });
});
