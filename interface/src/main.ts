// The page's entry until the interface proper lands: it installs the host bridge, asks the backend for `ping`
// and shows the answer.
import "./boot.css";
import { installHostBridge } from "./platform/host";

const root = document.getElementById("root");

function show(text: string, state: "ok" | "error"): void {
  if (!root) return;
  root.textContent = text;
  root.dataset.state = state;
}

const internals = installHostBridge();
if (!internals) {
  show("Tesmoro: not running inside the desktop host", "error");
} else {
  internals.invoke<string>("ping").then(
    (answer) => show(`Tesmoro: ${answer}`, "ok"),
    (reason) => show(`Tesmoro: ping failed: ${String(reason)}`, "error"),
  );
}
