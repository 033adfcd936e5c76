// A guest's live mirror of one of the host's terminals. It replays what the stream buffered, takes the
// host's size once before the first text (so programs that place the cursor line up), and sends keystrokes
// only while the guest may type, never the answers the terminal gives by itself to the host's queries.

import { useEffect, useRef } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { WebglAddon } from "@xterm/addon-webgl";
import "@xterm/xterm/css/xterm.css";
import { sendInput, subscribeTerminal } from "../../actions/collab/collabClient";
import { isAutomaticTerminalReply } from "../../lib/collab/terminalReplies";
import { useCollabStore } from "../../store/useCollabStore";

export interface CollabMirrorTerminalProps {
  stream: string;
  canWrite: boolean;
}

export function CollabMirrorTerminal({ stream, canWrite }: CollabMirrorTerminalProps) {
  const box = useRef<HTMLDivElement>(null);
  const mayType = useRef(canWrite);
  mayType.current = canWrite;

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const terminal = new Terminal({
      fontFamily: "JetBrains Mono, ui-monospace, monospace",
      fontSize: 13,
      cursorBlink: true,
      scrollback: 500,
      theme: { background: "#0a0a0a", foreground: "#e8e8e8", cursor: "#38d9ec" },
    });
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(element);
    let webgl: WebglAddon | null = null;
    const dropWebgl = () => {
      const w = webgl;
      webgl = null;
      try {
        w?.dispose();
      } catch {
        // already gone with its context
      }
    };
    // The DOM renderer draws wherever WebGL is missing (and on Linux, as the host's own terminals do).
    if (!/linux/i.test(navigator.userAgent)) {
      try {
        webgl = new WebglAddon();
        webgl.onContextLoss(dropWebgl);
        terminal.loadAddon(webgl);
      } catch {
        webgl = null;
      }
    }
    let last = { cols: 0, rows: 0 };
    const refit = () => {
      const proposed = fit.proposeDimensions();
      if (!proposed || (proposed.cols === last.cols && proposed.rows === last.rows)) return;
      last = { cols: proposed.cols, rows: proposed.rows };
      fit.fit();
    };
    refit();
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        refit();
      });
    });
    observer.observe(element);

    let sized = false;
    const unsubscribe = subscribeTerminal(stream, (text) => {
      if (!sized) {
        sized = true;
        const dims = useCollabStore.getState().ptyDimsByStream[stream];
        if (dims && dims.cols > 0 && dims.rows > 0) terminal.resize(dims.cols, dims.rows);
      }
      terminal.write(text);
    }, () => {
      sized = false;
      terminal.reset();
    });
    const typing = terminal.onData((data) => {
      const connected = useCollabStore.getState().connStatus === "connected";
      if (!mayType.current || !connected || isAutomaticTerminalReply(data)) return;
      sendInput(stream, data);
    });
    return () => {
      typing.dispose();
      unsubscribe();
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
      dropWebgl();
      terminal.dispose();
    };
  }, [stream]);

  return <div ref={box} className="collab-mirror-terminal" data-stream={stream} />;
}
