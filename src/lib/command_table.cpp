/*
 * Declares the page's callable commands as one constant array and hands it out as a read-only
 * view, so a command's routing facts and its entry point sit together in a single row. Nothing
 * here runs a command or checks a payload: a row only describes the call and carries the function
 * to invoke. Rows that work on local data (utilities, saved hosts, credentials, provider keys,
 * installed plugins) are marked to run on main, while the SSH and SFTP rows, and the plugin
 * command that executes over SFTP, are marked as tasks. The array is never changed after it is set
 * up, so readers share it without a lock.
 */
#include "lib/command_table.h"

#include "commands/aikeys/ai_keys.h"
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
#include "commands/ssh/output_scanner.h"
#include "commands/ssh/session_commands.h"
#include "commands/ssh/shell_commands.h"
#include "commands/util/util_commands.h"

namespace tesmoro {

using commands::invoke_ai_keys_get;
using commands::invoke_ai_keys_set;
using commands::invoke_creds_get;
using commands::invoke_creds_set;
using commands::invoke_hosts_load;
using commands::invoke_hosts_save;
using commands::invoke_ping;
using commands::invoke_ssh_connect;
using commands::invoke_ssh_disconnect;
using commands::invoke_ssh_dispose_shell;
using commands::invoke_ssh_get_cwd;
using commands::invoke_ssh_input;
using commands::invoke_ssh_resize;
using commands::invoke_ssh_shell;
using commands::invoke_ssh_exec;
using commands::invoke_util_app_version;
using commands::invoke_util_home_dir;
using commands::invoke_util_local_username;
using commands::invoke_util_ssh_keys;

// Every command the page may call: name, where it runs, the payload keys it reads, its reply, whether it can
// reject with a text of its own, and its entry point.
static const CommandRow kCommands[] = {
    // Utility
    {"ping", Runs::main, "", ReplyKind::text, false, invoke_ping},
    {"util_home_dir", Runs::main, "", ReplyKind::text, false, invoke_util_home_dir},
    {"util_local_username", Runs::main, "", ReplyKind::text, false, invoke_util_local_username},
    {"util_app_version", Runs::main, "", ReplyKind::text, false, invoke_util_app_version},
    {"util_ssh_keys", Runs::main, "", ReplyKind::text_array, false, invoke_util_ssh_keys},
    // Saved hosts, credentials and AI provider keys
    {"hosts_load", Runs::main, "", ReplyKind::json_value, true, invoke_hosts_load},
    {"hosts_save", Runs::main, "hosts", ReplyKind::null, true, invoke_hosts_save},
    {"creds_get", Runs::main, "id", ReplyKind::json_value_or_null, true, invoke_creds_get},
    {"creds_set", Runs::main, "id,cred", ReplyKind::null, true, invoke_creds_set},
    {"ai_keys_get", Runs::main, "provider", ReplyKind::text_or_null, false, invoke_ai_keys_get},
    {"ai_keys_set", Runs::main, "provider,key", ReplyKind::boolean, true, invoke_ai_keys_set},
    // Plugins
    {"plugins_list", Runs::main, "", ReplyKind::installed_plugins, true, commands::invoke_plugins_list},
    {"plugins_install", Runs::main, "filePath", ReplyKind::plugin_install_result, true,
     commands::invoke_plugins_install},
    {"plugins_install_from_buffer", Runs::main, "args", ReplyKind::plugin_install_result, true,
     commands::invoke_plugins_install_from_buffer},
    {"plugins_uninstall", Runs::main, "pluginId", ReplyKind::plugin_result, true, commands::invoke_plugins_uninstall},
    {"plugins_toggle", Runs::main, "pluginId,enabled", ReplyKind::plugin_result, true, commands::invoke_plugins_toggle},
    {"plugins_read_code", Runs::main, "pluginId", ReplyKind::text_or_null, true, commands::invoke_plugins_read_code},
    // SSH sessions and terminals
    {"ssh_connect", Runs::task, "args", ReplyKind::command_outcome, false, invoke_ssh_connect},
    {"ssh_disconnect", Runs::task, "sessionId", ReplyKind::boolean, false, invoke_ssh_disconnect},
    {"ssh_shell", Runs::task, "args,onData", ReplyKind::command_outcome, false, invoke_ssh_shell},
    {"ssh_input", Runs::task, "args", ReplyKind::null, false, invoke_ssh_input},
    {"ssh_resize", Runs::task, "args", ReplyKind::null, false, invoke_ssh_resize},
    {"ssh_dispose_shell", Runs::task, "sessionId", ReplyKind::boolean, false, invoke_ssh_dispose_shell},
    {"ssh_get_cwd", Runs::task, "sessionId", ReplyKind::text_or_null, false, invoke_ssh_get_cwd},
    {"ssh_exec", Runs::task, "args", ReplyKind::exec_output, false, invoke_ssh_exec},
    // Remote files
    {"sftp_connect", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_connect},
    {"sftp_attach", Runs::task, "sessionId", ReplyKind::command_outcome, false, commands::invoke_sftp_attach},
    {"sftp_detach", Runs::task, "sessionId", ReplyKind::command_outcome, false, commands::invoke_sftp_detach},
    {"sftp_disconnect", Runs::task, "sessionId", ReplyKind::boolean, false, commands::invoke_sftp_disconnect},
    {"sftp_list", Runs::task, "args", ReplyKind::json_value, true, commands::invoke_sftp_list},
    {"sftp_read_file", Runs::task, "args", ReplyKind::json_value, true, commands::invoke_sftp_read_file},
    {"sftp_read_file_base64", Runs::task, "args", ReplyKind::json_value, true,
     commands::invoke_sftp_read_file_base64},
    {"sftp_write_file", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_write_file},
    {"sftp_write_file_base64", Runs::task, "args", ReplyKind::command_outcome, false,
     commands::invoke_sftp_write_file_base64},
    {"sftp_create_file", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_create_file},
    {"sftp_mkdir", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_mkdir},
    {"sftp_move", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_move},
    {"sftp_delete", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_delete},
    {"sftp_upload", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_upload},
    {"sftp_download", Runs::task, "args", ReplyKind::command_outcome, false, commands::invoke_sftp_download},
    // Plugins
    {"plugins_exec_via_sftp", Runs::task, "args", ReplyKind::exec_output, false,
     commands::invoke_plugins_exec_via_sftp},
};

// The span takes its length from the array, so a new row is visible to callers with no count to
// update. It owns nothing and copies nothing: it points into static storage, so it and pointers to
// its rows stay valid until the program ends, and each call gives the same addresses. Rows are
// grouped by subject, not sorted ("util_ssh_keys" comes before "hosts_load"), so a binary search
// by name would miss entries. Names are unique, and a lookup relies on that to find one row.
// Payload keys are one comma-separated text without spaces: "pluginId,enabled" means two keys, an
// empty text none.
std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace tesmoro
