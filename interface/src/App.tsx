// The application: the window's frame with its caption buttons and the feedback layer. The workspace
// (tab bar, panes, sidebar) mounts inside the frame.

import { UiFeedbackRoot } from "./components/UiFeedbackRoot";
import { WindowControls } from "./components/WindowControls";

export function App() {
  return (
    <div className="app-frame">
      <div className="workspace-tabs__drag-strip" />
      <main className="app-frame__main" />
      <WindowControls />
      <UiFeedbackRoot />
    </div>
  );
}

export default App;
