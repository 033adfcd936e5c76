// The transfers of one SFTP session still under way, as its progress reports tell them, for as long as it is
// watched.

import type { SftpTransport, TransferView } from "../../types/sftp";

export class TransferProgress {
  private transfers: ReadonlyMap<string, TransferView> = new Map();
  private readonly stop: () => void;

  constructor(transport: SftpTransport, changed: (transfers: ReadonlyMap<string, TransferView>) => void) {
    this.stop = transport.onProgress((p) => {
      if (p.sessionId !== transport.id) return;
      const next = new Map(this.transfers);
      if (p.done) next.delete(p.transferId);
      else next.set(p.transferId, { name: p.name, transferred: p.transferred, total: p.total });
      this.transfers = next;
      changed(next);
    });
  }

  dispose(): void {
    this.stop();
  }
}
