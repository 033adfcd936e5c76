// The folder downloads land in: the host's answer for the user's download folder, created when missing through
// the local host's folder command (the download itself creates no parent folder).

import { gateway } from "../../platform/gateway";
import { hostPaths } from "../../platform/hostFunctions";

// A page-wide local-host file session, used only to create the download folder.
export const LOCAL_FILES_SESSION = "tesmoro-local-files";

let localSession: Promise<void> | null = null;

function openLocalSession(): Promise<void> {
  localSession ??= gateway()
    .sftp.connect({ sessionId: LOCAL_FILES_SESSION, host: "localhost", username: "", authType: "local" })
    .then((reply) => {
      if (reply && "error" in reply) throw new Error(reply.error);
    })
    .catch((error) => {
      localSession = null;
      throw error;
    });
  return localSession;
}

// The download folder, existing once this resolves; rejects with the host's or the backend's text.
export async function prepareDownloadFolder(): Promise<string> {
  const folder = await hostPaths.downloadDir();
  await openLocalSession();
  const made = await gateway().sftp.mkdir(LOCAL_FILES_SESSION, folder);
  if (made && "error" in made) throw new Error(made.error);
  return folder;
}
