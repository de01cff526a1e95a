#pragma once

#include "app/services/EventStore.h"
#include "core/base/Dates.h"
#include "support/AppTestSupport.h"
#include "support/CodexLogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvelle::testing
{

// A store on Codex's logs in a temporary home, with its timers off: the fixture of the tests of
// the Codex scans.
class CodexStoreTest : public ::testing::Test
{
protected:
    CodexStoreTest()
    {
        m_now = m_scheduler.now();
        makeStore();
    }

    // A fresh store, its options adjusted first; the one before it goes.
    void makeStore(const std::function<void(EventStore::Options&)>& adjust = {})
    {
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        if (adjust)
            adjust(options);
        m_dataFolder = options.dataFolder;
        std::filesystem::create_directories(m_dataFolder);
        m_store.reset();
        m_store = std::make_unique<EventStore>(m_scheduler, options);
        QObject::connect(m_store.get(), &EventStore::changed, [this] { ++m_changes; });
    }

    std::filesystem::path sessionsFolder() const
    {
        return m_home.path() / ".codex" / "sessions";
    }

    std::filesystem::path writeLog(const std::string& name, const std::string& content, double age = 1)
    {
        return codexlog::writeLog(sessionsFolder(), name, content, age);
    }

    // Runs one activity poll to its end on the GUI thread.
    void pollActivity()
    {
        const int before = m_changes;
        m_store->pollCodexActivity();
        ASSERT_TRUE(spinUntil([&] { return m_changes > before; }));
    }

    TempHome m_home;
    RecordingSound m_sound;
    ManualScheduler m_scheduler{nowUnix()};
    double m_now = 0;
    std::unique_ptr<EventStore> m_store;
    int m_changes = 0;
    std::filesystem::path m_dataFolder;
};

} // namespace corvelle::testing
