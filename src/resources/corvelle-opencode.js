// Corvelle bridge for OpenCode.
//
// Forwards OpenCode's session, prompt and tool events to Corvelle's hook program as the
// Claude-style JSON events it understands, and answers OpenCode's permission prompt through
// OpenCode's own client when Corvelle decides. With no decision (Corvelle not running, or no
// answer) it does nothing, so OpenCode's own prompt stays in charge; a prompt answered there ends
// the wait for Corvelle. Installed and removed by Corvelle; edits here are replaced on the next
// connect.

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
// any failure). The program itself decides how long a permission request may wait. `started`
// receives the child process, so a wait that became pointless can be ended.
function runHook(event, started = () => {}) {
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
    started(child);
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
  // Events reach Corvelle one after another, in the order OpenCode raised them: a prompt that
  // arrived after the permission request it led to would make Corvelle drop that request as
  // overtaken. `delivered` settles once every event handed over so far has been delivered.
  let delivered = Promise.resolve();
  const notify = (event) => {
    delivered = delivered.then(() => runHook(event)).catch(() => {});
  };

  // Permission requests whose hook program is still waiting for Corvelle, by request id.
  const waiting = new Map();

  function log(message) {
    const write = ctx?.client?.app?.log;
    if (typeof write === "function") {
      Promise.resolve()
        .then(() => write.call(ctx.client.app, { body: { service: "corvelle", level: "warn", message } }))
        .catch(() => console.error(`corvelle: ${message}`));
    } else {
      console.error(`corvelle: ${message}`);
    }
  }

  // OpenCode's own client knows where its server is and how to reach it (in the terminal
  // interface there may be no listening port at all, and a served instance may want a
  // password); the HTTP route is only for a host that hands plug-ins no client.
  // Resolves to null when OpenCode took the answer, else to what went wrong.
  async function send(request, answer) {
    const client = ctx?.client;
    if (typeof client?.postSessionIdPermissionsPermissionId === "function") {
      const result = await client.postSessionIdPermissionsPermissionId({
        path: { id: request.sessionID, permissionID: request.id },
        body: { response: answer },
      });
      if (result?.error !== undefined && result?.error !== null)
        return `OpenCode refused it: ${JSON.stringify(result.error)}`;
      if (result?.response && !result.response.ok) return `OpenCode answered ${result.response.status}`;
      if (result?.data === false) return "OpenCode did not take it";
      return null;
    }
    if (!ctx?.serverUrl) return "OpenCode gave no way to answer";
    const url = new URL(`/permission/${encodeURIComponent(request.id)}/reply`, ctx.serverUrl);
    if (ctx.directory) url.searchParams.set("directory", ctx.directory);
    const response = await fetch(url, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ reply: answer }),
    });
    return response.ok ? null : `OpenCode answered ${response.status}`;
  }

  // Whether OpenCode took the answer. When it did not, OpenCode's own prompt is still there to
  // answer, and the failure is logged rather than passed off as done.
  async function reply(request, answer) {
    let failure;
    try {
      failure = await send(request, answer);
    } catch (error) {
      failure = String(error?.message ?? error);
    }
    if (failure) log(`the answer "${answer}" to permission request ${request.id} did not reach OpenCode: ${failure}`);
    return !failure;
  }

  async function askCorvelle(request) {
    const input = toolInput(request.metadata);
    const patterns = Array.isArray(request.patterns) ? request.patterns : [];
    if (request.permission === "bash" && typeof input.command !== "string" && patterns.length > 0)
      input.command = patterns.join("\n");
    if (patterns.length > 0) input.patterns = patterns;
    // Only the request waits for Corvelle's decision; later events do not wait behind it.
    waiting.set(request.id, null);
    await delivered;
    if (!waiting.has(request.id)) return false;
    const output = await runHook(
      {
        ...base("PermissionRequest", request.sessionID),
        tool_name: toolName(request.permission),
        tool_input: input,
      },
      (child) => waiting.set(request.id, child),
    );
    // Ended because the prompt was answered in OpenCode: whatever came out is stale.
    if (!waiting.delete(request.id)) return false;
    const decision = decisionOf(output);
    if (!decision) return false;
    return reply(request, decision === "allow" ? "once" : "reject");
  }

  // Answered in OpenCode's own prompt: end the hook program that waits for Corvelle, so its
  // card goes away now rather than when the session next falls idle.
  function answeredElsewhere(requestID) {
    if (!waiting.has(requestID)) return;
    const child = waiting.get(requestID);
    waiting.delete(requestID);
    child?.kill("SIGTERM");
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
        case "permission.replied":
          if (properties.requestID) answeredElsewhere(properties.requestID);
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
