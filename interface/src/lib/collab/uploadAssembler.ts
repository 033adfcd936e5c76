// A guest's upload, reassembled on the host from its chunks. The file is written only when every chunk
// 0…total−1 arrived under one request id with one total; anything else is refused and nothing is written, so
// a lost or forged chunk can never leave a file with a hole in it. Bounds come first: an upload that the
// backend could never write (over its file-content limit) is not held in page memory.

export const RPC_CHUNK = 307_200; // base64 characters per transfer chunk, both directions
export const MAX_UPLOAD_BYTES = 26_214_400; // decoded bytes: the backend's limit for one base64 write
export const MAX_UPLOAD_CHUNKS = Math.ceil((Math.ceil(MAX_UPLOAD_BYTES / 3) * 4) / RPC_CHUNK); // 114
export const UPLOAD_IDLE_MS = 120_000;

export interface UploadChunk {
  remotePath: unknown;
  chunk: unknown;
  seq: unknown;
  total: unknown;
}

export type UploadStep =
  | { kind: "pending" }
  | { kind: "complete"; remotePath: string; base64: string }
  | { kind: "refused"; error: string }
  | { kind: "ignored" }; // a chunk of an upload refused before: already answered

interface Partial {
  remotePath: string;
  total: number;
  chunks: (string | undefined)[];
  received: number;
  bytes: number;
  touched: number;
  refused: boolean;
}

// Decoded size of a base64 text, from its length and padding.
export function base64DecodedBytes(text: string): number {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return Math.floor((text.length * 3) / 4) - padding;
}

export class UploadAssembler {
  private readonly uploads = new Map<string, Partial>();

  accept(reqId: string, args: UploadChunk, now: number): UploadStep {
    const known = this.uploads.get(reqId);
    if (known?.refused) {
      known.touched = now;
      return { kind: "ignored" };
    }
    const refuse = (reason: string): UploadStep => {
      this.uploads.set(reqId, { remotePath: "", total: 0, chunks: [], received: 0, bytes: 0, touched: now, refused: true });
      return { kind: "refused", error: `Upload refused: ${reason}` };
    };
    const { remotePath, chunk, seq, total } = args;
    if (typeof remotePath !== "string" || !remotePath) return refuse("no remote path");
    if (!Number.isInteger(total) || (total as number) < 1 || (total as number) > MAX_UPLOAD_CHUNKS)
      return refuse(`the chunk count must be 1 to ${MAX_UPLOAD_CHUNKS}`);
    if (typeof chunk !== "string") return refuse("a chunk is not text");
    const upload = known ?? { remotePath, total: total as number, chunks: [], received: 0, bytes: 0, touched: now, refused: false };
    if (upload.total !== total || upload.remotePath !== remotePath) return refuse("the chunk count or path changed");
    if (!Number.isInteger(seq) || (seq as number) < 0 || (seq as number) >= upload.total) return refuse("a chunk number is out of range");
    if (upload.chunks[seq as number] !== undefined) return refuse("a chunk arrived twice");
    upload.bytes += base64DecodedBytes(chunk);
    if (upload.bytes > MAX_UPLOAD_BYTES) return refuse(`the file is larger than ${MAX_UPLOAD_BYTES} bytes`);
    upload.chunks[seq as number] = chunk;
    upload.received += 1;
    upload.touched = now;
    if (upload.received < upload.total) {
      this.uploads.set(reqId, upload);
      return { kind: "pending" };
    }
    this.uploads.delete(reqId);
    return { kind: "complete", remotePath, base64: upload.chunks.join("") };
  }

  /** Drops uploads idle for the idle time; returns the ids of those still waiting for chunks (to answer). */
  expire(now: number): string[] {
    const incomplete: string[] = [];
    for (const [reqId, upload] of this.uploads) {
      if (now - upload.touched < UPLOAD_IDLE_MS) continue;
      this.uploads.delete(reqId);
      if (!upload.refused) incomplete.push(reqId);
    }
    return incomplete;
  }

  get size(): number {
    return this.uploads.size;
  }

  clear(): void {
    this.uploads.clear();
  }
}
