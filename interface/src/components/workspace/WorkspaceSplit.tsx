// Draws a split tree as nested resizable panel pairs. Sizes live in the panels only: a split drawn anew
// starts at halves.

import { Group, Panel, Separator } from "react-resizable-panels";
import type { WorkspaceSplitLayout } from "../../types/workspace";
import { PaneChrome } from "./PaneChrome";
import { SplitDividerDrop } from "./SplitDividerDrop";

// Smallest side of a split, in pixels.
const MIN_PANEL_PX = 20;

export function WorkspaceSplit({ tree }: { tree: WorkspaceSplitLayout }) {
  if (tree.type === "leaf") return <PaneChrome paneId={tree.paneId} />;
  const row = tree.type === "horizontal";
  const [first, second] = row ? [tree.left, tree.right] : [tree.top, tree.bottom];
  return (
    <Group
      orientation={row ? "horizontal" : "vertical"}
      className={`workspace-split ${row ? "workspace-split--row" : "workspace-split--col"}`}
    >
      <Panel className="workspace-split__pane" minSize={MIN_PANEL_PX}>
        <WorkspaceSplit tree={first} />
      </Panel>
      <Separator
        className={`workspace-split__resize-handle ${row ? "workspace-split__resize-handle--v" : "workspace-split__resize-handle--h"}`}
        aria-label={row ? "Resize panes horizontally" : "Resize panes vertically"}
      >
        <SplitDividerDrop axis={row ? "vertical" : "horizontal"} />
      </Separator>
      <Panel className="workspace-split__pane" minSize={MIN_PANEL_PX}>
        <WorkspaceSplit tree={second} />
      </Panel>
    </Group>
  );
}
