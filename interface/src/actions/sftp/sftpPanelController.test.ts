import { describe, expect, it } from "vitest";
import type { SftpListReply, SftpTransport } from "../../types/sftp";
import { SftpPanelController } from "./sftpPanelController";

// A transport whose listings are answered when the test says so; every folder lists one file named after it.
function heldTransport() {
  const pending: { path: string; answer: () => void }[] = [];
  const transport = {
    id: "s1",
    local: false,
    list: (path: string) =>
      new Promise<SftpListReply>((resolve) => {
        pending.push({ path, answer: () => resolve({ files: [{ name: `${path.split("/").pop()}.txt`, type: "-", size: 1 }] }) });
      }),
    onProgress: () => () => {},
  } as unknown as SftpTransport;
  return { transport, pending };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

describe("the panel's start", () => {
  it.each([
    // A start that comes after the user asked for a folder (the panel's controls are live before it).
    ["after a submit", (c: SftpPanelController) => c.submitPath("/srv/target"), ["/srv/target"]],
    // A start again, its panel hidden and shown, after the folder was listed.
    [
      "again after browsing",
      (c: SftpPanelController) => {
        c.start();
        c.submitPath("/srv/target");
        c.dispose();
      },
      ["/home", "/srv/target"],
    ],
  ])("%s keeps the folder asked for", async (_, before, listings) => {
    const { transport, pending } = heldTransport();
    const c = new SftpPanelController("pane-1", transport, "/home");
    before(c);
    c.start();
    for (const p of pending) p.answer();
    await settled();
    expect(pending.map((p) => p.path)).toEqual(listings);
    expect(c.view().browser).toMatchObject({ currentPath: "/srv/target", pathDraft: "/srv/target", loading: false });
    expect(c.view().browser.items.map((i) => i.name)).toEqual(["target.txt"]);
  });
});
