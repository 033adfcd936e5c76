// The "general" tab: the manual update check and the browser's default address. Its state belongs to the
// pane, so a typed address and a running check survive a switch to another tab.

import { BROWSER_DEFAULT_FALLBACK } from "../../lib/browser/browserSettings";
import { SectionLabel, SettingsCard, TextInput } from "./SectionLabel";

export type UpdateCheckState = "idle" | "checking" | "up-to-date" | "downloading";

export const BROWSER_URL_REFUSED = "Not saved: only http, https and about addresses";

const UPDATE_BUTTON_TEXT: Record<UpdateCheckState, string> = {
  idle: "Check now",
  checking: "Checking…",
  "up-to-date": "Up to date",
  downloading: "Downloading…",
};

export interface GeneralTabProps {
  version: string | null;
  updateState: UpdateCheckState;
  onCheckNow(): void;
  browserUrl: string;
  onBrowserUrlChange(text: string): void;
  browserNotice: "saved" | "refused" | null;
  onSaveBrowserUrl(): void;
  onResetBrowserUrl(): void;
}

export function GeneralTab(props: GeneralTabProps) {
  const { version, updateState, browserUrl, browserNotice } = props;
  const fallbackShown = BROWSER_DEFAULT_FALLBACK.replace(/^https?:\/\//, "");
  return (
    <>
      <section className="settings-v2__section">
        <SectionLabel>Software Updates</SectionLabel>
        <SettingsCard
          title="Check for updates"
          subtitle={`${version ? `Current version: ${version}. ` : ""}Manual check for new builds. Automatic checks happen periodically.`}
        >
          <button type="button" className="btn btn-ghost btn-sm" disabled={updateState !== "idle"} onClick={props.onCheckNow}>
            {updateState === "idle" && <i className="codicon codicon-sync" aria-hidden="true" />}
            {UPDATE_BUTTON_TEXT[updateState]}
          </button>
        </SettingsCard>
      </section>
      <section className="settings-v2__section">
        <SectionLabel>Browser</SectionLabel>
        <SettingsCard
          title="Default URL"
          subtitle={`Loaded when you open a new Browser tab. Leave blank to use ${fallbackShown}.`}
        >
          <TextInput
            label="Default URL"
            placeholder={BROWSER_DEFAULT_FALLBACK}
            value={browserUrl}
            onChange={props.onBrowserUrlChange}
            onEnter={props.onSaveBrowserUrl}
          />
          <button type="button" className="btn btn-primary btn-sm" onClick={props.onSaveBrowserUrl}>
            Save
          </button>
          <button type="button" className="btn btn-ghost btn-sm" title="Reset to default" onClick={props.onResetBrowserUrl}>
            Reset
          </button>
        </SettingsCard>
        {browserNotice === "saved" && <div className="settings-v2__ok" role="status">Saved</div>}
        {browserNotice === "refused" && <div className="settings-v2__error" role="alert">{BROWSER_URL_REFUSED}</div>}
      </section>
    </>
  );
}
