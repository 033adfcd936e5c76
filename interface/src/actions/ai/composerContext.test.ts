import { describe, expect, it } from "vitest";
import { parseSftpReference, withReferenceLine } from "./composerContext";

describe("a remote file dropped on the composer", () => {
  it("reads only a well-formed reference", () => {
    expect(parseSftpReference('{"kind":"sftp-file-reference","hostId":"h1","remotePath":"/etc/hosts","name":"hosts"}'))
      .toEqual({ hostId: "h1", remotePath: "/etc/hosts", name: "hosts" });
    for (const bad of ["", "not json", '{"kind":"other","remotePath":"/x"}', '{"kind":"sftp-file-reference","remotePath":""}', "null"]) {
      expect(parseSftpReference(bad)).toBeNull();
    }
  });

  it("adds its reference line once, on a new line unless the input is empty", () => {
    expect(withReferenceLine("", "/a")).toBe("File reference: /a");
    const once = withReferenceLine("look", "/a");
    expect(once).toBe("look\nFile reference: /a");
    expect(withReferenceLine(once, "/a")).toBe(once);
  });
});
