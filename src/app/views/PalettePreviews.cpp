/*
 * Registers preview views and named states for the command palette and the file tray; each state
 * is a JSON fixture whose keys the two preview constructors read, and a missing key means zero,
 * false or no hover. PalettePreview builds an EventStore in a temporary folder on a
 * ManualScheduler clock, feeds it sessions and permission requests, and gives a PaletteView a
 * fixed history list. It waits up to five seconds for that history to arrive, then applies the
 * query, the note and the hover. TrayPreview writes pictures and text files into its own temporary
 * folder, adds them to a TrayStore and waits for the tiles' previews. Both then hand the page to
 * the backdrop through `host`.
 */
#include "app/views/PalettePreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/prefs/CVSettings.h"
#include "app/services/EventStore.h"
#include "app/views/PaletteView.h"
#include "app/views/PreviewSupport.h"
#include "app/views/TrayStore.h"
#include "app/views/TrayView.h"
#include "core/base/Dates.h"
#include "core/base/Scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace corvelle
{
namespace
{

// Delivers an enter event synchronously at a point just inside the widget's corner, so a still can
// show a row or tile as it looks on entry without any pointer being moved.
void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &enter);
}

// A store in a folder of its own with the fixture's sessions and requests, and a palette over it.
class PalettePreview final : public PageBackdrop
{
public:
    // Members are built in declaration order, so the temporary folder exists before the store's
    // options point into it; the clock starts at the current Unix time.
    explicit PalettePreview(const QJsonObject& fixture)
        : m_clock(nowUnix())
    {
        EventStore::Options options = previewStoreOptions(m_folder.path());
        m_store = std::make_unique<EventStore>(m_clock, options);

        struct Session
        {
            const char* id;
            const char* source;
            const char* cwd;
            const char* task;
        };
        const Session sessions[] = {
            {"s1", "claude", "/home/me/src/webapp", "Fix the flaky login test"},
            {"s2", "codex", "/home/me/src/payments", "Split the payment service"},
            {"s3", "gemini", "/srv/ci", "Why is the build slow?"},
        };
        // Clamped to the three sessions in the table: "sessions": 5 still gives only s1 to s3, and
        // a missing key or a negative number gives none.
        const int sessionCount = fixture.value(QStringLiteral("sessions")).toInt(0);
        for (int i = 0; i < sessionCount && i < 3; ++i) {
            // Each session arrives as a prompt-submit notification with a terminal and a tty and
            // no host set, the shape the palette turns into a jump row.
            auto m = CVInbound::make(CVMessageType::notify, sessions[i].source, "UserPromptSubmit");
            m.sessionId = sessions[i].id;
            m.cwd = sessions[i].cwd;
            m.title = sessions[i].task;
            m.terminal = "kitty";
            m.tty = "pts/4";
            m_store->updateSession(m);
        }
        // Not clamped: each request gets the id "p0", "p1" and so on, all on s1, and its reply
        // callback ignores the answer. None carries questions, so every one counts toward
        // approve-all.
        const int pending = fixture.value(QStringLiteral("pending")).toInt(0);
        for (int i = 0; i < pending; ++i) {
            auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            m.sessionId = "s1";
            m.tool = "Bash";
            m.detail = "npm test";
            m_store->enqueue(PendingApproval{"p" + std::to_string(i), m, [](const CVReply&) {}, m_clock.now()});
        }
        std::vector<ResumeEntry> history;
        const int past = fixture.value(QStringLiteral("history")).toInt(0);
        const char* const tasks[] = {"Add dark mode to the settings window",
                                     "Write the migration for the new audit table",
                                     "Refactor the payment service into smaller modules"};
        const char* const folders[] = {"/home/me/src/webapp", "/home/me/src/payments", "/home/me/src/api"};
        // Entry i ended i + 2 hours ago, so three entries read 2, 3 and 4 hours old; entry 1 is
        // codex and the others are claude.
        for (int i = 0; i < past && i < 3; ++i)
            history.push_back({"019b1f6e-" + std::to_string(i),
                               i == 1 ? "codex" : "claude",
                               folders[i],
                               tasks[i],
                               nowUnix() - 3600.0 * (i + 2)});

        PaletteView::Options palette;
        // The lambda holds its own copy of the list, because loadHistory runs on a worker after
        // this constructor's locals are gone.
        palette.loadHistory = [history] { return history; };
        palette.jump = [](const JumpRequest&) {};
        auto* page = new PaletteView(*m_store, palette, this);
        // The past sessions arrive from a worker: the still waits for them.
        QDeadlineTimer deadline(5000);
        // Runs the event loop in 10 ms slices until the posted history lands or five seconds pass;
        // after a timeout the still shows no past sessions.
        while (!deadline.hasExpired() && !page->historyLoaded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QString query = fixture.value(QStringLiteral("query")).toString();
        // Setting the text fires textChanged, which refreshes the page, so the still shows the
        // filtered list.
        if (!query.isEmpty())
            page->field().setText(query);
        // The same line a resume with no terminal would put under the search field.
        if (fixture.value(QStringLiteral("resumeFailed")).toBool(false))
            page->setNote(resumeFailureLine(ResumeFailure::noTerminal));
        const int hovered = fixture.value(QStringLiteral("hover")).toInt(-1);
        // The index counts rows in rows() order, approve-all last when it shows; -1 or an index
        // past the end hovers nothing.
        if (hovered >= 0 && hovered < static_cast<int>(page->rows().size()))
            hover(page->rows()[static_cast<std::size_t>(hovered)]);
        // The page was created with this as parent.
        host(page);
    }

private:
    // Destroyed in reverse order, so the store goes before the temporary folder is removed.
    QTemporaryDir m_folder;
    ManualScheduler m_clock;
    std::unique_ptr<EventStore> m_store;
};

// Writes a picture for an image tile.
void writePicture(const QString& path, QColor from, QColor to, QSize size)
{
    // A diagonal gradient with a translucent white ring whose pen is a twelfth of the height: 320
    // by 200 gives a pen about 16.7 px wide and an ellipse 128 by 100 at (96, 50). QImage picks
    // the format from the path's suffix.
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient fill(0, 0, size.width(), size.height());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    painter.fillRect(picture.rect(), fill);
    painter.setPen(QPen(QColor(255, 255, 255, 160), size.height() / 12.0));
    painter.drawEllipse(QRectF(size.width() * 0.3, size.height() * 0.25, size.width() * 0.4, size.height() * 0.5));
    painter.end();
    picture.save(path);
}

// A tray over files made in a folder of its own: three pictures and two documents.
class TrayPreview final : public PageBackdrop
{
public:
    explicit TrayPreview(const QJsonObject& fixture)
    {
        // Emptied before the TrayStore exists, so the setting holds no paths from another run when
        // the store is made.
        CVSettings::trayPaths.set(QStringList{});
        m_tray = std::make_unique<TrayStore>();
        const int count = fixture.value(QStringLiteral("files")).toInt(0);
        struct File
        {
            const char* name;
            QColor from;
            QColor to;
            QSize size;
        };
        const File files[] = {
            {"screenshot-2026-12-14 at 10.42.png", QColor(40, 90, 200), QColor(240, 150, 60), {320, 200}},
            {"diagram.png", QColor(30, 160, 120), QColor(20, 40, 80), {200, 200}},
            {"release-notes-final-final.md", {}, {}, {}},
            {"portrait.jpg", QColor(200, 60, 90), QColor(250, 220, 120), {120, 200}},
            {"build.log", {}, {}, {}},
            {"archive.tar.gz", {}, {}, {}},
            {"data.csv", {}, {}, {}},
        };
        QList<QUrl> urls;
        // Clamped to the seven table entries.
        for (int i = 0; i < count && i < static_cast<int>(std::size(files)); ++i) {
            const QString path = m_folder.filePath(QString::fromUtf8(files[i].name));
            // A default QSize is invalid, so entries without colours become five-byte text files
            // rather than pictures.
            if (files[i].size.isValid()) {
                writePicture(path, files[i].from, files[i].to, files[i].size);
            } else {
                QFile text(path);
                if (text.open(QIODevice::WriteOnly))
                    text.write("text\n");
            }
            urls.push_back(QUrl::fromLocalFile(path));
        }
        // One call for all files; with "files" missing the list is empty, giving the "empty"
        // state.
        m_tray->add(urls);
        auto* page = new TrayView(*m_tray, this);
        // The tiles read their pictures on a worker: the still waits for them.
        const auto tiles = page->tiles();
        QDeadlineTimer deadline(5000);
        // The tile list is taken once before the loop; it waits until every tile reports its
        // preview read, or five seconds pass.
        while (!deadline.hasExpired()
               && !std::all_of(tiles.begin(), tiles.end(), [](const TrayTile* tile) { return tile->previewRead(); }))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (fixture.value(QStringLiteral("targeted")).toBool(false))
            page->setTargeted(true);
        const int hovered = fixture.value(QStringLiteral("hover")).toInt(-1);
        if (hovered >= 0 && hovered < static_cast<int>(page->tiles().size()))
            hover(page->tiles()[static_cast<std::size_t>(hovered)]);
        host(page);
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<TrayStore> m_tray;
};

// Takes the fixture by value and replaces its "settings" with an object holding only the interface
// style.
QJsonObject styled(QJsonObject fixture, const char* style)
{
    fixture.insert(QStringLiteral("settings"),
                   QJsonObject{{QStringLiteral("interfaceStyle"), QString::fromLatin1(style)}});
    return fixture;
}

} // namespace

// Each view's factory builds a fresh preview from the chosen state's fixture; a state itself is
// only data.
void registerPalettePreviews(PreviewRegistry& registry)
{
    const QString palette = QStringLiteral("palette");
    registry.addView(palette, QStringLiteral("the command palette page"), [](const QJsonObject& fixture) {
        return std::make_unique<PalettePreview>(fixture);
    });
    // Two pending requests, three live and three past sessions, and the third row hovered.
    const QJsonObject everything{{QStringLiteral("pending"), 2},
                                 {QStringLiteral("sessions"), 3},
                                 {QStringLiteral("history"), 3},
                                 {QStringLiteral("hover"), 2}};
    // Short lists are drawn in a taller frame; the rest of it is the panel's surface.
    const QJsonValue roomy(120);
    // The "height" value makes the frame taller for short lists, as the comment above says.
    registry.addState(palette, QStringLiteral("empty"), QJsonObject{{QStringLiteral("height"), roomy}});
    registry.addState(palette,
                      QStringLiteral("approve"),
                      QJsonObject{{QStringLiteral("pending"), 3}, {QStringLiteral("height"), roomy}});
    registry.addState(palette, QStringLiteral("jump"), QJsonObject{{QStringLiteral("sessions"), 3}});
    registry.addState(palette, QStringLiteral("resume"), QJsonObject{{QStringLiteral("history"), 3}});
    registry.addState(palette,
                      QStringLiteral("resume-failed"),
                      QJsonObject{{QStringLiteral("history"), 3}, {QStringLiteral("resumeFailed"), true}});
    registry.addState(palette, QStringLiteral("every-kind"), everything);
    registry.addState(palette, QStringLiteral("every-kind-aurora"), styled(everything, "aurora"));
    // "pay" matches, in lower case, the titles that mention the payment service. Hover is dropped
    // because indexes into the filtered list point at other rows.
    QJsonObject typed = everything;
    typed.insert(QStringLiteral("query"), QStringLiteral("pay"));
    typed.remove(QStringLiteral("hover"));
    registry.addState(palette, QStringLiteral("typed"), typed);
    // One session and a query matching nothing, so the list empties and "Nothing matches." shows.
    registry.addState(palette,
                      QStringLiteral("nothing-matches"),
                      QJsonObject{{QStringLiteral("sessions"), 1},
                                  {QStringLiteral("query"), QStringLiteral("zzz")},
                                  {QStringLiteral("height"), roomy}});

    const QString tray = QStringLiteral("tray");
    registry.addView(tray, QStringLiteral("the file tray page"), [](const QJsonObject& fixture) {
        return std::make_unique<TrayPreview>(fixture);
    });
    // No files, so the tray's empty look.
    registry.addState(tray, QStringLiteral("empty"), QJsonObject{});
    registry.addState(tray, QStringLiteral("targeted"), QJsonObject{{QStringLiteral("targeted"), true}});
    registry.addState(
        tray, QStringLiteral("five-files"), QJsonObject{{QStringLiteral("files"), 5}, {QStringLiteral("hover"), 1}});
    registry.addState(
        tray, QStringLiteral("five-files-studio"), styled(QJsonObject{{QStringLiteral("files"), 5}}, "studio"));
    // All seven table entries, shown in the targeted state.
    registry.addState(tray,
                      QStringLiteral("seven-files-targeted"),
                      QJsonObject{{QStringLiteral("files"), 7}, {QStringLiteral("targeted"), true}});
}

} // namespace corvelle
