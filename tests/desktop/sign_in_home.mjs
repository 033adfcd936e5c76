// Signs the HOME of a desktop run in to an account service: tesmoro-headless, run once, points the data folder
// at the service and registers a new account there, as the end-to-end tests' signed-in HOMEs are made.
//   node sign_in_home.mjs HEADLESS HOME BASE
import { randomBytes } from "node:crypto";
import { runHeadless } from "../e2e/support/headless.mjs";

const [headless, home, base] = process.argv.slice(2);
const email = `desktop-${randomBytes(5).toString("hex")}@example.org`;
const replies = await runHeadless(home, [
  ["account_set_api_base_url", { args: { url: base } }],
  ["account_register", { args: { email, password: "desktop password 8", username: null } }],
], {}, headless);
if (!replies.every((r) => r.ok?.ok)) {
  process.stderr.write(`sign_in_home: ${JSON.stringify(replies)}\n`);
  process.exit(1);
}
