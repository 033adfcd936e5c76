// Saves a file a collaboration guest downloaded from the host: the page's own download of a blob, under the
// entry's name. The object URL lives long enough for the browser to take the file.

const REVOKE_AFTER_MS = 10_000;

export function saveGuestDownload(bytes: Uint8Array, name: string): void {
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}
