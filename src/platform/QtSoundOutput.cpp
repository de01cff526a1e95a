#include "platform/QtSoundOutput.h"

#include "core/base/Log.h"
#include "core/base/RegularFile.h"
#include "platform/GuiThread.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvelle
{

struct QtSoundOutput::Worker
{
    QThread thread;
    // Lives on `thread`; parent of every player, so deleting it ends them all.
    QObject* context = nullptr;
    OutcomeHandler onOutcome;
    // The thread makes its event loop itself once it starts, and a call queued to `context` wakes
    // that loop. A call queued before the loop is known to exist would wake it with nothing of
    // ours ordering the wake after the making, so calls wait in `waiting` until the thread says
    // it runs; it then queues them itself. Nobody waits for that: a call is only kept.
    std::mutex lock;
    bool running = false;                       // guarded by lock
    std::vector<std::function<void()>> waiting; // guarded by lock
};

namespace
{

std::atomic<bool> g_failureLogged{false};

// Runs `task` on the worker's thread, as a queued call; kept until the thread runs.
bool runOnWorker(QtSoundOutput::Worker& worker, std::function<void()> task)
{
    const std::lock_guard guard(worker.lock);
    if (!worker.running) {
        worker.waiting.push_back(std::move(task));
        return true;
    }
    return GuiThread::postTo(worker.context, std::move(task));
}

// Runs on the worker's thread as it starts, after its event loop is made.
void workerStarted(QtSoundOutput::Worker& worker)
{
    const std::lock_guard guard(worker.lock);
    worker.running = true;
    for (auto& task : std::exchange(worker.waiting, {}))
        GuiThread::postTo(worker.context, std::move(task));
}

void logFailureOnce(const QString& text)
{
    if (!g_failureLogged.exchange(true))
        logLine("sound output failed: " + text.toStdString());
}

// Qt Multimedia reaches the speakers on Linux only through a PulseAudio server (PipeWire offers
// one too). Without one there is nothing to play to: the player is not even made, since the
// audio backend would spend up to seconds trying to connect and then leak its connection.
bool audioServerReachable()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QStringList sockets;
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        sockets << runtime + QStringLiteral("/pulse/native");
    sockets << QStringLiteral("/run/user/%1/pulse/native").arg(::getuid());
    return std::any_of(sockets.begin(), sockets.end(), [](const QString& socket) { return QFileInfo::exists(socket); });
}

// Touched only on the worker's thread.
struct PlayerSlot
{
    QPointer<QMediaPlayer> player;
    QPointer<QTimer> limit;
    // A play was started and its outcome is not reported yet.
    bool owed = false;
    // Told when the play now owed fails.
    SoundOutput::Failed failed;
};

class QtSound final : public SoundOutput::Sound
{
public:
    QtSound(std::weak_ptr<QtSoundOutput::Worker> worker, QString file)
        : m_worker(std::move(worker))
        , m_file(std::move(file))
        , m_slot(std::make_shared<PlayerSlot>())
    {
    }

    void play(double volume, SoundOutput::Failed failed) override
    {
        const auto worker = m_worker.lock();
        if (!worker) {
            if (failed)
                failed({SoundOutput::Failure::Kind::noOutput, "the sound output has ended"});
            return;
        }
        // A thread the system refused when the output was made (a limit on processes) is tried
        // again: until it runs, the sound waits in its queue.
        if (!worker->thread.isRunning())
            worker->thread.start();
        const float level = std::isfinite(volume) ? static_cast<float>(std::clamp(volume, 0.0, 1.0)) : 0.0f;
        runOnWorker(*worker, [weak = m_worker, slot = m_slot, file = m_file, level, failed = std::move(failed)] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            playOnWorker(*alive, slot, file, level, failed);
        });
    }

private:
    static void report(QtSoundOutput::Worker& worker,
                       PlayerSlot& slot,
                       QtSoundOutput::Outcome outcome,
                       const SoundOutput::Failure& failure = {})
    {
        if (!slot.owed)
            return;
        slot.owed = false;
        if (slot.limit)
            slot.limit->stop();
        const SoundOutput::Failed failed = std::move(slot.failed);
        slot.failed = {};
        if (worker.onOutcome)
            worker.onOutcome(outcome);
        if (outcome == QtSoundOutput::Outcome::failed && failed)
            failed(failure);
    }

    static void playOnWorker(QtSoundOutput::Worker& worker,
                             const std::shared_ptr<PlayerSlot>& shared,
                             const QString& file,
                             float level,
                             const SoundOutput::Failed& failed)
    {
        PlayerSlot& slot = *shared;
        if (!slot.player && !audioServerReachable()) {
            logFailureOnce(QStringLiteral("no audio server"));
            slot.owed = true;
            slot.failed = failed;
            report(worker,
                   slot,
                   QtSoundOutput::Outcome::failed,
                   {SoundOutput::Failure::Kind::noOutput, "no audio server (PulseAudio or PipeWire) is running"});
            return;
        }
        if (!slot.player) {
            auto* player = new QMediaPlayer(worker.context);
            player->setAudioOutput(new QAudioOutput(player));
            auto* limit = new QTimer(player);
            limit->setSingleShot(true);
            limit->setInterval(QtSoundOutput::kPlayLimitMs);
            // The worker outlives every player (it deletes them before it goes); the slot is
            // shared, since the sound that owns it may go first.
            QObject::connect(limit, &QTimer::timeout, player, [&worker, shared, player] {
                const bool owed = shared->owed;
                shared->owed = false;
                player->stop();
                shared->owed = owed;
                report(worker, *shared, QtSoundOutput::Outcome::timedOut);
            });
            QObject::connect(
                player,
                &QMediaPlayer::errorOccurred,
                player,
                [&worker, shared, file](QMediaPlayer::Error, const QString& text) {
                    logFailureOnce(text);
                    report(worker,
                           *shared,
                           QtSoundOutput::Outcome::failed,
                           {SoundOutput::Failure::Kind::playback, (file + QStringLiteral(": ") + text).toStdString()});
                });
            QObject::connect(player,
                             &QMediaPlayer::playbackStateChanged,
                             player,
                             [&worker, shared](QMediaPlayer::PlaybackState state) {
                                 if (state == QMediaPlayer::StoppedState)
                                     report(worker, *shared, QtSoundOutput::Outcome::finished);
                             });
            player->setSource(QUrl::fromLocalFile(file));
            slot.player = player;
            slot.limit = limit;
        }
        slot.player->audioOutput()->setVolume(level);
        // Restart rather than overlap: the stop ends a play still running, unreported.
        slot.owed = false;
        slot.player->stop();
        slot.owed = true;
        slot.failed = failed;
        slot.player->play();
        if (slot.owed && slot.limit)
            slot.limit->start();
    }

    std::weak_ptr<QtSoundOutput::Worker> m_worker;
    QString m_file;
    std::shared_ptr<PlayerSlot> m_slot;
};

} // namespace

QtSoundOutput::QtSoundOutput(OutcomeHandler onOutcome)
    : m_worker(std::make_shared<Worker>())
{
    m_worker->onOutcome = std::move(onOutcome);
    m_worker->thread.setObjectName(QStringLiteral("corvelle-sound"));
    m_worker->context = new QObject;
    m_worker->context->moveToThread(&m_worker->thread);
    // The worker outlives its thread, which is a member of it.
    Worker* worker = m_worker.get();
    QObject::connect(
        &m_worker->thread,
        &QThread::started,
        &m_worker->thread,
        [worker] { workerStarted(*worker); },
        Qt::DirectConnection);
    m_worker->thread.start();
}

QtSoundOutput::~QtSoundOutput()
{
    QObject* context = m_worker->context;
    if (!m_worker->thread.isRunning()) {
        // The thread never started (the system refused it), so nothing ran on it and no player
        // exists; asking it to delete the context would wait for ever.
        delete context;
        return;
    }
    // Players are made, used and deleted on the worker's thread only. Handed over and waited
    // for through locks of ours, which the data-race check sees, rather than Qt's blocking
    // queued call, whose wait it cannot see. The thread also ends its own event loop: a quit
    // from here would wake that loop while the thread may already be closing it.
    auto deleted = std::make_shared<std::promise<void>>();
    std::future<void> done = deleted->get_future();
    if (runOnWorker(*m_worker, [context, deleted] {
            delete context;
            QThread::currentThread()->quit();
            deleted->set_value();
        }))
        done.wait();
    else
        m_worker->thread.quit();
    m_worker->thread.wait();
}

std::shared_ptr<SoundOutput::Sound> QtSoundOutput::load(const std::filesystem::path& file)
{
    // The open never blocks: a named pipe put where a sound file was is refused, not waited on.
    const auto opened = RegularFile::open(file);
    if (!opened || opened.value().size == 0)
        return nullptr;
    return std::make_shared<QtSound>(m_worker, QString::fromStdString(file.string()));
}

} // namespace corvelle
