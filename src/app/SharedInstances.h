#pragma once

// Seams are handed in through constructor options (EventStore::Options, AppDelegate::Services,
// SingleInstance::Options, IPCServer::Options, ...). The process-wide instances below are the
// ones left that a test swaps in place instead; each says why it stays process-wide. Add no
// other without a line here.

namespace corvelle
{

// Defaults::shared() / resetShared(): the settings file, which exists once per user; views,
// services and the control handler all read it, and tests point it at a temporary file.
class Defaults;

// SoundManager::shared() / setShared(): one audio output for the whole application; the store,
// the privacy guard and the views play through it, and tests record the tones instead.
class SoundManager;

// TerminalControl::shared() / setShared(): the one route to the user's terminals (keystrokes,
// replies), used from the store's Codex answers and from the views' controls.
class TerminalControl;

// TerminalJumper::shared() / setShared(): the focus-a-terminal action the controls call; none
// until the application sets one at launch.
class TerminalJumper;

// AppDelegate::shared(): the running application once launch has begun; read-only, not
// swappable; the settings window hands it to its panes (tests give them none instead).
class AppDelegate;

// AppCatalog::shared() / setShared(): the desktop's catalogue of installed applications, a
// property of the session rather than of any object.
class AppCatalog;

// UrlOpener::shared() / setShared(): the desktop's "open this address" service, likewise.
class UrlOpener;

// TrayStore::shared(): the files the user parked in the panel's tray; the tray page and the
// compact views' drops both reach it, as the stored list exists once per user.
class TrayStore;

// ScreenProvider::setCurrent(): the screens of the display the application runs on.
class ScreenProvider;

// CodexQuestionResponder::setScriptPath() / setTimeLimitSeconds(): where the reply script is and
// how long it may take; fixed for the process, shortened by tests so they need not wait 15 s.
class CodexQuestionResponder;

// AgentHookInstaller::setPluginSourceDir(): where the OpenCode plugin's source is in the bundle;
// fixed for the process, pointed at the source tree by tests.
class AgentHookInstaller;

} // namespace corvelle
