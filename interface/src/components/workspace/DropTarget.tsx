// A drop target for dragged panes and tabs: it takes the drag while `accepts` says so, shows that a drag is
// over it, and hands the drop on. An `isolated` target keeps its drags from the targets around it.

import { useState, type HTMLAttributes } from "react";
import { acceptMove, isRealLeave, useNativeDropTarget } from "./useNativeDropTarget";

export interface DropTargetProps extends Omit<HTMLAttributes<HTMLDivElement>, "className" | "onDrop"> {
  className(over: boolean): string;
  accepts?(): boolean;
  isolated?: boolean;
  onDrop(event: DragEvent): void;
}

export function DropTarget({ className, accepts = () => true, isolated = false, onDrop, ...rest }: DropTargetProps) {
  const [over, setOver] = useState(false);
  const hover = (event: DragEvent) => {
    if (!accepts()) return;
    acceptMove(event);
    if (isolated) event.stopPropagation();
    setOver(true);
  };
  const ref = useNativeDropTarget({
    dragenter: hover,
    dragover: hover,
    dragleave: (event, element) => {
      if (isRealLeave(event, element)) setOver(false);
    },
    drop: (event) => {
      event.preventDefault();
      if (isolated) event.stopPropagation();
      setOver(false);
      onDrop(event);
    },
  });
  return <div ref={ref} className={className(over)} {...rest} />;
}
