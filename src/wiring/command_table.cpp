/*
 * Ties each command name the page can send to the function that carries it out, as one constant
 * array that is searched from the top. run() hands the table to the App, and invoke_dispatch looks
 * up a call from the main webview by exact name, so the first row would win if a name were listed
 * twice. A main row holds up the calling thread until its body returns. A task row leaves that
 * thread free, but two such commands may overlap or finish in another order than they were sent,
 * so commands that depend on order need a main row.
 */
#include "wiring/command_table.h"

#include "commands/account/account_changes.h"
#include "commands/account/collaboration_address.h"
#include "commands/account/logout.h"
#include "commands/account/server_address.h"
#include "commands/account/sign_in.h"
#include "commands/account/status.h"
#include "commands/account/sync_commands.h"
#include "commands/account/verification.h"
#include "commands/aikeys/ai_keys.h"
#include "commands/browser/can_frame.h"
#include "commands/browser/webview_commands.h"
#include "commands/creds/creds_commands.h"
#include "commands/creds/hosts.h"
#include "commands/plugins/plugins_exec_via_sftp.h"
#include "commands/plugins/plugins_install.h"
#include "commands/plugins/plugins_manage.h"
#include "commands/sftp/sftp_file_contents.h"
#include "commands/sftp/sftp_file_ops.h"
#include "commands/sftp/sftp_list.h"
#include "commands/sftp/sftp_session_commands.h"
#include "commands/sftp/sftp_transfers.h"
#include "commands/ssh/exec.h"
#include "commands/ssh/exec_tool.h"
#include "commands/ssh/session_commands.h"
#include "commands/ssh/shell_commands.h"
#include "commands/ssh/working_dir.h"
#include "commands/util/util_commands.h"
#include "wiring/command_binding.h"

namespace tesmoro {

using namespace commands;

// Every command the page may call: its name, where it runs (main: on the calling thread; task: on the pool)
// and its body with the payload keys it reads. A new command is its argument record and body in its area,
//   struct RenameArgs { std::string sessionId; std::string from; std::string to; };  // + RecordDef<RenameArgs>
//   bridge::CommandOutcome sftp_rename(SftpState& state, const RenameArgs& args);
// and one row here:
//   {"sftp_rename", Runs::task, bound<sftp_rename, "args">},
// The binding fetches SftpState, reads "args", and replies with the outcome (lib/command_binding.h).
static const CommandRow kCommands[] = {
    // Utility
    {"ping", Runs::main, bound<ping>},
    {"util_home_dir", Runs::main, bound<util_home_dir>},
    {"util_local_username", Runs::main, bound<util_local_username>},
    {"util_app_version", Runs::main, bound<util_app_version>},
    {"util_ssh_keys", Runs::main, bound<util_ssh_keys>},
    // Saved hosts, credentials and AI provider keys
    {"hosts_load", Runs::main, bound<hosts_load>},
    {"hosts_save", Runs::main, bound<hosts_save, "hosts">},
    {"creds_get", Runs::main, bound<creds_get, "id">},
    {"creds_set", Runs::main, bound<creds_set, "id", "cred">},
    {"ai_keys_get", Runs::main, bound<ai_keys_get, "provider">},
    {"ai_keys_set", Runs::main, bound<ai_keys_set, "provider", "key">},
    // Plugins
    {"plugins_list", Runs::main, bound<plugins_list>},
    {"plugins_install", Runs::main, bound<plugins_install, "filePath">},
    {"plugins_install_from_buffer", Runs::main, bound<plugins_install_from_buffer, "args">},
    {"plugins_uninstall", Runs::main, bound<plugins_uninstall, "pluginId">},
    {"plugins_toggle", Runs::main, bound<plugins_toggle, "pluginId", "enabled">},
    {"plugins_read_code", Runs::main, bound<plugins_read_code, "pluginId">},
    // SSH sessions and terminals
    {"ssh_connect", Runs::task, bound<ssh_connect, "args">},
    {"ssh_disconnect", Runs::task, bound<ssh_disconnect, "sessionId">},
    {"ssh_shell", Runs::task, bound<ssh_shell, "args", "onData">},
    // Typing goes straight to the shell's queue, in the order it was sent: both only queue and never block.
    {"ssh_input", Runs::main, bound<ssh_input, "args">},
    {"ssh_resize", Runs::main, bound<ssh_resize, "args">},
    {"ssh_dispose_shell", Runs::task, bound<ssh_dispose_shell, "sessionId">},
    {"ssh_get_cwd", Runs::task, bound<ssh_get_cwd, "sessionId">},
    {"ssh_exec", Runs::task, bound<ssh_exec, "args">},
    {"ssh_exec_tool", Runs::task, bound<ssh_exec_tool, "args">},
    // Remote files
    {"sftp_connect", Runs::task, bound<sftp_connect, "args">},
    {"sftp_attach", Runs::task, bound<sftp_attach, "sessionId">},
    {"sftp_detach", Runs::task, bound<sftp_detach, "sessionId">},
    {"sftp_disconnect", Runs::task, bound<sftp_disconnect, "sessionId">},
    {"sftp_list", Runs::task, bound<sftp_list, "args">},
    {"sftp_read_file", Runs::task, bound<sftp_read_file, "args">},
    {"sftp_read_file_base64", Runs::task, bound<sftp_read_file_base64, "args">},
    {"sftp_write_file", Runs::task, bound<sftp_write_file, "args">},
    {"sftp_write_file_base64", Runs::task, bound<sftp_write_file_base64, "args">},
    {"sftp_create_file", Runs::task, bound<sftp_create_file, "args">},
    {"sftp_mkdir", Runs::task, bound<sftp_mkdir, "args">},
    {"sftp_move", Runs::task, bound<sftp_move, "args">},
    {"sftp_delete", Runs::task, bound<sftp_delete, "args">},
    {"sftp_upload", Runs::task, bound<sftp_upload, "args">},
    {"sftp_download", Runs::task, bound<sftp_download, "args">},
    // Plugins
    {"plugins_exec_via_sftp", Runs::task, bound<plugins_exec_via_sftp, "args">},
    // Account
    {"account_status", Runs::task, bound<account_status>},
    {"account_login", Runs::task, bound<account_login, "args">},
    {"account_register", Runs::task, bound<account_register, "args">},
    {"account_logout", Runs::task, bound<account_logout>},
    {"account_verify_email", Runs::task, bound<account_verify_email, "args">},
    {"account_resend_verification", Runs::task, bound<account_resend_verification>},
    {"account_ws_url", Runs::task, bound<account_ws_url>},
    {"account_set_api_base_url", Runs::task, bound<account_set_api_base_url, "args">},
    {"account_pull", Runs::task, bound<account_pull>},
    {"account_push", Runs::task, bound<account_push, "args">},
    {"account_change_password", Runs::task, bound<account_change_password, "args">},
    {"account_delete_account", Runs::task, bound<account_delete_account, "args">},
    // Embedded browser
    {"browser_create", Runs::task, bound<browser_create, "label", "url", "x", "y", "width", "height">},
    {"browser_set_bounds", Runs::task, bound<browser_set_bounds, "label", "x", "y", "width", "height">},
    {"browser_navigate", Runs::task, bound<browser_navigate, "label", "url">},
    {"browser_back", Runs::task, bound<browser_back, "label">},
    {"browser_forward", Runs::task, bound<browser_forward, "label">},
    {"browser_reload", Runs::task, bound<browser_reload, "label">},
    {"browser_stop", Runs::task, bound<browser_stop, "label">},
    {"browser_show", Runs::task, bound<browser_show, "label", "visible">},
    {"browser_close", Runs::task, bound<browser_close, "label">},
    {"browser_can_frame", Runs::task, bound<browser_can_frame, "url">},
};

// Returns a view of the array, not a copy. kCommands is visible in this file only, so this is how
// run() gets the rows it builds the App with. The rows last as long as the program, which matters
// because invoke_dispatch keeps a row's address in a task that may run after it has returned. The
// span takes its length from the array, so a new row needs no count changed. For a call named
// "sftp_list" the search passes the rows above it, finds Runs::task, and moves the call into a
// task that invokes the row there.
std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace tesmoro
