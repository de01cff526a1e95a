#pragma once

// Seams are handed in through constructor options (EventStore::Options, AppDelegate::Services,
// SingleInstance::Options, IPCServer::Options, ...). The process-wide instances below are every
// one left, in every library (core, platform, services, the widgets): those a test swaps in place
// and those that exist once by nature. Each says why it stays process-wide. Add no other without
// a line here.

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

// AlertPresenter::shared() / setShared(): the modal questions; the services ask through it and
// only `main` can set the widget side's message boxes, so until then alerts are logged and
// answered "dismissed". Tests record them.
class AlertPresenter;

// TerminalLauncher::shared() / setShared(): opens a new terminal with a command (resume, diff);
// the session rows, the history page and the palette all start terminals, and tests record the
// commands instead of opening windows.
class TerminalLauncher;

// ScriptEngine::shared() / setShared(): the scripting service of the desktop (none on Linux);
// one per session of the desktop, scripted in tests.
class ScriptEngine;

// AccessibilityTrust::shared() / setShared(): whether the desktop lets this application see other
// applications' keys, a property of the session; the settings and the welcome rows read it.
class AccessibilityTrust;

// ShortcutGrabs::shared(): the global key grabs the running application holds, set while its
// instance lives; the shortcut pane shows their state. Null in tests and previews, which take
// no keys from the desktop.
class ShortcutGrabs;

// SessionChecks::shared(): whether a session's folder exists, looked up on a worker and kept a
// few seconds; every session row asks, and one memory of the answers serves them all.
class SessionChecks;

// FileThreads::shared(): the two threads that do the views' small file work; never deleted, so
// a task still running at the very end finds them.
class FileThreads;

// SessionHistory::shared(): the past sessions found in the agents' transcripts and the cache
// of that parse, which exists once per user; tests build their own instances over a folder.
class SessionHistory;

// Which thread may call the slots and objects above. Those without a lock of their own are
// checked in Debug builds (core/base/OwningThread.h; nothing is kept or checked in Release): a
// call from another thread ends the program at once, naming the method.
// - On the main thread, the GUI thread: every slot's shared()/setShared() (Defaults' shared() and
//   resetShared(), ScreenProvider's current() and setCurrent()), the slots of SoundManager,
//   TerminalControl, TerminalJumper, AppCatalog, UrlOpener, AlertPresenter, TerminalLauncher,
//   ScriptEngine, AccessibilityTrust, ShortcutGrabs, SessionChecks and TrayStore. A worker that
//   needs the object behind a slot is handed it by the GUI thread (the players' catalogue).
// - On the thread that made the object: Defaults' values (contains, object and the reads built
//   on it, set, remove, sync), SessionChecks (isFolder, announce, the answers posted back to
//   it), TrayStore (add, remove, clear, handleDrop and its save).
// - Not checked by thread, as a lock is the rule: FileThreads (its own lock), SessionHistory (its
//   cache's lock), and the objects listed below with their locks. AppDelegate::shared() is set
//   once at launch and read-only; CodexQuestionResponder's and AgentHookInstaller's settings are
//   set by main (or a test) before any thread that reads them starts.

// Objects more than one thread touches, each with its lock (beside the queues that carry work
// across, SerialQueue and FileThreads, which lock themselves):
// - ControlDesk (app/services): the waiting requests' mirror; the store on the GUI thread writes
//   it, the socket's thread decides from it; its own mutex.
// - DecisionLedger (core/records), the store's: its counts wait for its own writer thread in a
//   locked list (Counts, its mutex), queued from the GUI thread.
// - DecisionJournal (core/records), the ledger's, shared with the ControlDesk: the file of
//   decisions whose answers have left and the lines it keeps until they are saved elsewhere; lines
//   come from the journal's own thread (the GUI thread's decisions), the socket's thread (its own
//   approve or deny) and the ledger's writer (counts marked and written); the timeline's worker
//   tells it of each save that landed, the GUI thread of each record the timeline took and each
//   decision it journals. Two mutexes: the file's, held for one write or one cut back (a few lines
//   rewritten, never synced), and the kept lines', never held over a file operation, the only one
//   the GUI thread takes.
// - X11Windows.cpp: the atoms interned through Qt's connection, asked on the GUI thread and by
//   the file threads' window look-ups (reach, jumps); a mutex never held over the round trip.
// - X11GlobalInput: the chords wanted and whether the grab thread stopped or ended, between the
//   GUI thread and the grab thread (m_grabMutex); whether keys are taken, an atomic the grab
//   thread clears on every way out; whether clicks are recorded, an atomic.
// - X11WindowWatch, FolderWatch: the receiver their threads post to, cleared at stop (a mutex).
// - PipeWireScreenCastWatch: whether the desktop casts the screen, written by its thread and read
//   by the GUI thread's privacy checks (an atomic); whether it stops and the pid of its pw-dump,
//   between the GUI thread and its thread (a mutex; the pid is reaped only after it is taken out).
// - Defaults: the changed keys not yet saved, between the GUI thread and the settings writer
//   (a mutex); the values themselves are the GUI thread's.
// - UnsavedRecords (core/records): which record files failed at their last write, told by the
//   timeline's worker and the store's session writer, read by the GUI thread (its own mutex);
//   the store's QueuedCounts and QueuedArchive, what those writers keep for the next try (a mutex
//   each).
// - DesktopTerminalJumper, DesktopTerminalControl: the count of window look-ups running on file
//   threads, which their destructors let finish (a mutex and a condition). The Workspace they
//   read there is only read: the process table and the X server are asked afresh each time.
// - ReduceMotion: the desktop's animation setting, read on the GUI thread, filled in by a worker
//   (a mutex never held while the setting is read).
// - GuiThread.cpp: the receiver work posted from any thread goes to; made and dropped with the
//   application object, under a mutex every post takes.
// - QtSoundOutput: the calls for its thread kept until that thread's event loop runs, and whether
//   it does, between the threads that play or end the output and the output's thread (a mutex).
// - ProcessRunner.cpp: the names of this process's own switches kept from children; set by main,
//   read by every thread that starts a child (a mutex).
// - The process environment: changed on the GUI thread only (main, before any thread; tests), read
//   by every thread that starts a child. No lock: a thread that may outlive its caller gets a
//   copy taken on the asking thread (ReduceMotion's read).
// - Qt's font database: the panel warm-up loads the bundle's fonts into it on a file thread while
//   the GUI thread draws; Qt's own lock (QFontDatabase is thread-safe).

// Process-wide state that is no instance but exists once by nature, in the .cpp files:
// - SafeList.cpp: the parsed safe list, one per location of the file, shared by every thread
//   that grades a command (behind a mutex; replaced when HOME changes, as tests do);
// - IPCServer.cpp: the count of connections held by every server of the process, as all share
//   the one descriptor limit;
// - QuitSignals.cpp: the write end of the pipe the signal handler writes to, as a handler can
//   reach nothing else;
// - QtSoundOutput.cpp: whether the failure of the sound output was logged, so it is logged once.
// - DesktopDoNotDisturb.cpp: GLib's default GSettings schema source and backend, which GLib keeps
//   once per process (thread-safe in GLib); in the application only that object's own thread
//   reads GNOME's setting through them.

} // namespace corvelle
