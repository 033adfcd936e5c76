// The loopback sshd of a test file: started before its tests, closed after them.
//
//   const sshd = useSshd();                       // at the top of the file
//   … sshd.port, sshd.user, sshd.waitLog(…) as on the server itself …
//   const box = await sshd.keyHost(home);         // a key host "Box" on it, its key in home/.ssh

import path from "node:path";
import { startSshd } from "../../peers/sshd.mjs";
import { usePerFile } from "./perFile.mjs";

export function useSshd(options) {
  const sshd = usePerFile("sshd", () => startSshd(options), {
    // A saved host on the server logging in with a new ed25519 key made in `home`/.ssh.
    async keyHost(home, { id = "box", name = "Box" } = {}) {
      const privateKeyPath = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
      return { id, name, hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath };
    },
  });
  return sshd;
}
