#pragma once

#include "app/services/EventStore.h"
#include "app/services/TerminalControl.h"
#include "core/history/ResumeEntry.h"

#include <QString>
#include <QWidget>

#include <map>
#include <string>

namespace corvelle
{

/// The panel's black behind a page in a preview, at the page's own size.
class PageBackdrop : public QWidget
{
public:
    PageBackdrop();
    void host(QWidget* page);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Lets session rows offer their reply controls while a preview is built and shown, as a
/// terminal that takes typed text would; nothing is ever sent.
class PreviewTerminal final : public TerminalControl
{
public:
    void send(const std::string&, const SessionActivity&, bool, bool, Completion done) override
    {
        if (done)
            done(false);
    }
    bool canReply(const SessionActivity& session) const override
    {
        return !session.host;
    }
    void press(const std::string&, int, bool, const SessionActivity&, const std::string&, Completion done) override
    {
        if (done)
            done(false);
    }
};

/// The preview terminal is the shared one while this lives.
class ScopedPreviewTerminal
{
public:
    ScopedPreviewTerminal()
    {
        TerminalControl::setShared(&m_terminal);
    }
    ~ScopedPreviewTerminal()
    {
        TerminalControl::setShared(nullptr);
    }
    ScopedPreviewTerminal(const ScopedPreviewTerminal&) = delete;
    ScopedPreviewTerminal& operator=(const ScopedPreviewTerminal&) = delete;

private:
    PreviewTerminal m_terminal;
};

/// A store for a preview that reads and writes only inside `folder` and starts no timers.
EventStore::Options previewStoreOptions(const QString& folder);

/// `count` past sessions of both agents, newest first, the first ended seven minutes ago.
std::vector<ResumeEntry> previewHistoryEntries(int count);
/// Makes today's statistics in the preview's home exactly `counters` (name to count), so the
/// history page's recap agrees with the sessions the picture lists whatever was drawn before it.
void previewTodayCounters(const std::map<std::string, int>& counters);

} // namespace corvelle
