// Local files the user attaches to a message, read in the page.

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("Failed reading image")));
    reader.onerror = () => reject(new Error("Failed reading image"));
    reader.readAsDataURL(file);
  });
}
