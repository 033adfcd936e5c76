// The native overlay's account and AI-key namespaces.

import type { AccountApi, AiKeysApi } from "../../types/api";
import type { Invoke } from "./shared";

export function nativeAccount(call: Invoke): AccountApi {
  return {
  status: () => call("account_status"),
  setApiBaseUrl: (url) => call("account_set_api_base_url", { args: { url } }),
  register: (email, password, username) => call("account_register", { args: { email, password, username } }),
  login: (emailOrUsername, password) => call("account_login", { args: { email: emailOrUsername, password } }),
  logout: () => call("account_logout"),
  changePassword: (currentPassword, newPassword, preferences) =>
    call("account_change_password", { args: { currentPassword, newPassword, preferences } }),
  deleteAccount: (password) => call("account_delete_account", { args: { password } }),
  wsUrl: () => call("account_ws_url"),
  pull: () => call("account_pull"),
  push: (preferences) => call("account_push", { args: { preferences } }),
  verifyEmail: (code) => call("account_verify_email", { args: { code } }),
  resendVerification: () => call("account_resend_verification"),
};
}

export function nativeAiKeys(call: Invoke): AiKeysApi {
  return {
  get: (provider) => call("ai_keys_get", { provider }),
  set: (provider, key) => call("ai_keys_set", { provider, key }),
};
}
