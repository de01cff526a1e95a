// Corvelle bridge for OpenCode.
//
// Forwards OpenCode's session, prompt and tool events to Corvelle's hook program as the
// Claude-style JSON events it understands, and answers OpenCode's permission prompt when Corvelle
// decides. With no decision (Corvelle not running, the user answering in the terminal) it does
// nothing, so OpenCode's own prompt stays in charge. Installed and removed by Corvelle; edits here
// are replaced on the next connect.

import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";

const SOURCE = "opencode";

// Plug-in files may be loaded both from the plug-in folder and from the configuration's list;
// one bridge per OpenCode instance is enough.
const REGISTERED = Symbol.for("corvelle.opencode.bridge");

function hookProgram() {
  return join(process.env.HOME || homedir(), ".corvelle", "bin", "corvelle-hook");
}

function runnable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// Runs the hook program with one event on standard input; resolves to what it printed ("" on
// any failure). The program itself decides how long a permission request may wait.
function runHook(event) {
  const program = hookProgram();
  if (!runnable(program)) return Promise.resolve("");
  return new Promise((resolve) => {
    let output = "";
    let child;
    try {
      child = spawn(program, ["--source", SOURCE], { stdio: ["pipe", "pipe", "ignore"] });
    } catch {
      resolve("");
      return;
    }
    child.on("error", () => resolve(""));
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      output += chunk;
    });
    child.on("close", () => resolve(output));
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify(event));
  });
}

// The decision in the hook's output: "allow", "deny" or null when there is none.
function decisionOf(output) {
  for (const line of output.split("\n")) {
    const text = line.trim();
    if (!text.startsWith("{")) continue;
    try {
      const behavior = JSON.parse(text)?.hookSpecificOutput?.decision?.behavior;
      if (behavior === "allow" || behavior === "deny") return behavior;
    } catch {
      // Not a decision line.
    }
  }
  return null;
}

const TOOL_NAMES = {
  bash: "Bash",
  edit: "Edit",
  write: "Write",
  read: "Read",
  glob: "Glob",
  grep: "Grep",
  list: "LS",
  patch: "Edit",
  webfetch: "WebFetch",
  websearch: "WebSearch",
  todowrite: "TodoWrite",
  todoread: "TodoRead",
  task: "Task",
};

function toolName(name) {
  if (typeof name !== "string" || name === "") return "Unknown";
  return TOOL_NAMES[name] ?? name.charAt(0).toUpperCase() + name.slice(1);
}

const ARGUMENT_NAMES = {
  filePath: "file_path",
  filepath: "file_path",
  oldString: "old_string",
  newString: "new_string",
  replaceAll: "replace_all",
};

// OpenCode's tool arguments under the key names the hook program summarises.
function toolInput(args) {
  if (!args || typeof args !== "object" || Array.isArray(args)) return {};
  const input = {};
  for (const [key, value] of Object.entries(args)) input[ARGUMENT_NAMES[key] ?? key] = value;
  return input;
}

function textOf(parts) {
  if (!Array.isArray(parts)) return "";
  return parts
    .filter((part) => part && part.type === "text" && typeof part.text === "string" && !part.synthetic)
    .map((part) => part.text)
    .join("\n");
}

export const CorvellePlugin = async (ctx) => {
  const key = `${ctx?.directory ?? ""}\u0000${ctx?.serverUrl ?? ""}`;
  const registered = (globalThis[REGISTERED] ??= new Set());
  if (registered.has(key)) return {};
  registered.add(key);

  const folders = new Map();
  const cwdOf = (sessionID) => folders.get(sessionID) ?? ctx?.directory ?? process.cwd();
  const base = (name, sessionID) => ({ hook_event_name: name, session_id: sessionID, cwd: cwdOf(sessionID) });
  const notify = (event) => {
    runHook(event).catch(() => {});
  };

  async function reply(requestID, answer) {
    if (!ctx?.serverUrl) return;
    const url = new URL(`/permission/${encodeURIComponent(requestID)}/reply`, ctx.serverUrl);
    if (ctx.directory) url.searchParams.set("directory", ctx.directory);
    try {
      await fetch(url, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ reply: answer }),
      });
    } catch {
      // OpenCode's own prompt is still there to answer.
    }
  }

  async function askCorvelle(request) {
    const input = toolInput(request.metadata);
    const patterns = Array.isArray(request.patterns) ? request.patterns : [];
    if (request.permission === "bash" && typeof input.command !== "string" && patterns.length > 0)
      input.command = patterns.join("\n");
    if (patterns.length > 0) input.patterns = patterns;
    const decision = decisionOf(
      await runHook({
        ...base("PermissionRequest", request.sessionID),
        tool_name: toolName(request.permission),
        tool_input: input,
      }),
    );
    if (decision) await reply(request.id, decision === "allow" ? "once" : "reject");
  }

  return {
    event: async ({ event }) => {
      const properties = event?.properties ?? {};
      switch (event?.type) {
        case "session.created":
          if (properties.info?.id) {
            if (properties.info.directory) folders.set(properties.info.id, properties.info.directory);
            notify({ ...base("SessionStart", properties.info.id), source: "startup" });
          }
          break;
        case "session.updated":
          if (properties.info?.id && properties.info.directory)
            folders.set(properties.info.id, properties.info.directory);
          break;
        case "session.idle":
          if (properties.sessionID) notify(base("Stop", properties.sessionID));
          break;
        case "session.error":
          if (properties.sessionID) notify(base("StopFailure", properties.sessionID));
          break;
        case "session.deleted":
          if (properties.info?.id) {
            notify(base("SessionEnd", properties.info.id));
            folders.delete(properties.info.id);
          }
          break;
        case "permission.asked":
          // Not awaited: the user may take long, and other events must keep flowing.
          if (properties.id && properties.sessionID) askCorvelle(properties).catch(() => {});
          break;
        default:
          break;
      }
    },
    "chat.message": async (input, output) => {
      if (!input?.sessionID) return;
      notify({ ...base("UserPromptSubmit", input.sessionID), prompt: textOf(output?.parts) });
    },
    "tool.execute.before": async (input, output) => {
      if (!input?.sessionID) return;
      notify({
        ...base("PreToolUse", input.sessionID),
        tool_name: toolName(input.tool),
        tool_input: toolInput(output?.args),
        tool_use_id: input.callID,
      });
    },
    "tool.execute.after": async (input, output) => {
      if (!input?.sessionID) return;
      notify({
        ...base("PostToolUse", input.sessionID),
        tool_name: toolName(input.tool),
        tool_input: toolInput(input.args),
        tool_response: typeof output?.output === "string" ? output.output : "",
        tool_use_id: input.callID,
      });
    },
  };
};
