// A shared SFTP pane's listing as one "sftp" frame: the entries that fit within the frame bound, and how
// many were left out (the read-only view says so; a writing guest lists the folder itself).

import type { CollabListing } from "../../types/collab";
import { MAX_FRAME_BYTES, utf8Length } from "./frameSplit";

export function fitListing(stream: string, listing: CollabListing, maxBytes = MAX_FRAME_BYTES): CollabListing {
  const whole = { path: listing.path, files: listing.files };
  const frameBytes = (l: CollabListing) => utf8Length(JSON.stringify({ type: "sftp", stream, payload: l }));
  if (frameBytes(whole) <= maxBytes) return whole;
  // Room for the envelope and the omitted count, then entries while they fit.
  let used = frameBytes({ path: listing.path, files: [], omitted: listing.files.length });
  const files = [];
  for (const f of listing.files) {
    const entry = f.nameUnreadable ? { name: f.name, type: f.type, size: f.size, nameUnreadable: true } : { name: f.name, type: f.type, size: f.size };
    const bytes = utf8Length(JSON.stringify(entry)) + 1;
    if (used + bytes > maxBytes) break;
    used += bytes;
    files.push(entry);
  }
  return { path: listing.path, files, omitted: listing.files.length - files.length };
}
