// Whether a relayed guest frame may act on the host's sessions: only a current guest member whose latest
// permission (the host's own grant, else the relay's report) allows writing. A `from` naming nobody in the
// room, or the host itself, acts on nothing.

import type { CollabMember } from "../../types/collab";

export function guestMayWrite(members: CollabMember[], grants: ReadonlyMap<string, boolean>, from: unknown): boolean {
  if (typeof from !== "string") return false;
  const member = members.find((m) => m.connId === from);
  if (!member || member.role !== "guest") return false;
  return grants.get(from) ?? member.canWrite;
}
