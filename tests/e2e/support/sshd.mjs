// The loopback sshd of a test file: started before its tests, closed after them.
//
//   const sshd = useSshd();                       // at the top of the file
//   … sshd.port, sshd.user, sshd.waitLog(…) as on the server itself …
//   const box = await sshd.keyHost(home);         // a key host "Box" on it, its key in home/.ssh

import path from "node:path";
import { after, before } from "node:test";

import { startSshd } from "../../peers/sshd.mjs";

export function useSshd(options) {
  let server = null;
  before(async () => {
    server = await startSshd(options);
  });
  after(async () => {
    await server?.close();
  });
  const helpers = {
    // A saved host on the server logging in with a new ed25519 key made in `home`/.ssh.
    async keyHost(home, { id = "box", name = "Box" } = {}) {
      const privateKeyPath = await server.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
      return { id, name, hostname: server.address, port: server.port, username: server.user, authType: "key", privateKeyPath };
    },
  };
  return new Proxy(helpers, {
    get(target, key) {
      if (key in target) return target[key];
      if (!server) throw new Error(`the sshd is not started yet (reading ${String(key)})`);
      const value = server[key];
      return typeof value === "function" ? value.bind(server) : value;
    },
  });
}
