// The account commands the account tab's flows use.

import { gateway } from "../../platform/gateway";
import type { AccountCalls } from "../../services/settings/accountFlows";

export const accountCalls: AccountCalls = {
  getStatus: () => gateway().account.status(),
  logout: () => gateway().account.logout(),
  verifyEmail: (code) => gateway().account.verifyEmail(code),
  resendVerification: () => gateway().account.resendVerification(),
  changePassword: (current, next) => gateway().account.changePassword(current, next, {}),
  deleteAccount: (password) => gateway().account.deleteAccount(password),
};
