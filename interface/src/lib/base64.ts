// Bytes per slice when turning a buffer into a binary string; keeps String.fromCharCode's argument list small.
const SLICE_BYTES = 0x8000;

// Standard base64, with padding, of the whole buffer.
export function arrayBufferToBase64(data: ArrayBuffer | Uint8Array): string {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  let binary = "";
  for (let i = 0; i < bytes.length; i += SLICE_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE_BYTES));
  }
  return btoa(binary);
}

