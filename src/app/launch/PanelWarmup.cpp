#include "app/launch/PanelWarmup.h"

#include "app/kit/AgentLogo.h"
#include "app/kit/HeaderIconButton.h"
#include "app/kit/KitFonts.h"
#include "app/prefs/CVSettings.h"
#include "app/services/FileThreads.h"
#include "app/services/PendingApproval.h"
#include "app/shell/TrayIconImage.h"
#include "app/views/ActivityCard.h"
#include "app/views/ApprovalCard.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace corvelle
{
namespace
{

// Samples of the three kinds of card whose texts differ most in what they draw: a command with
// its description (monospaced text, the risk line), a plan (headings, bold, inline code and a
// link) and a question with its options. The texts hold the characters agents' texts are made
// of, so the glyphs of everyday texts are loaded too.
const char* const kSampleText = "The quick brown fox jumps over the lazy dog 0123456789 "
                                "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG "
                                "~!@#$%^&*()_+-={}[]|\\:;\"'<>,.?/`";

CVInbound sampleRequest(const std::string& tool)
{
    CVInbound message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    message.sessionId = "warmup";
    message.cwd = "/home/user/project";
    message.title = kSampleText;
    message.tool = tool;
    return message;
}

CVInbound commandRequest()
{
    CVInbound message = sampleRequest("Bash");
    message.detail = std::string("npm test -- --runInBand && ") + kSampleText;
    message.commandDescription = kSampleText;
    message.userMessage = kSampleText;
    return message;
}

CVInbound planRequest()
{
    CVInbound message = sampleRequest("ExitPlanMode");
    message.plan = std::string("# Plan\n## Steps\n1. Read **every** caller of `parseConfig` in [the README]"
                               "(https://example.com)\n2. Add a *strict* mode\n\n")
                   + kSampleText;
    return message;
}

CVInbound questionRequest()
{
    CVInbound message = sampleRequest("AskUserQuestion");
    CVQuestion question;
    question.question = kSampleText;
    question.header = "Question";
    question.options = {{"SQLite", std::string(kSampleText)}, {"Postgres", std::string("Like production")}};
    message.questions = std::vector<CVQuestion>{question};
    return message;
}

// A card is built and laid out in one step and drawn in the next: each is a first use of its own.
std::vector<PanelWarmup::Step> cardSteps(const QString& name, const CVInbound& message, double devicePixelRatio)
{
    auto card = std::make_shared<std::unique_ptr<ApprovalCard>>();
    const int width = CVSettings::effectivePanelWidth(CVSettings::notchScreen());
    return {
        {name + QStringLiteral(" built"),
         [card, message, width] {
             PendingApproval approval{"warmup", message, {}, 0};
             // No actions: nothing drawn here can decide anything.
             *card = std::make_unique<ApprovalCard>(
                 approval, ApprovalCard::Actions{}, std::vector<std::string>{approval.id, "warmup-queued"});
             (*card)->setAttribute(Qt::WA_DontShowOnScreen);
             (*card)->ensurePolished();
             (void)(*card)->heightForWidth(width);
         }},
        {name + QStringLiteral(" drawn"),
         [card, devicePixelRatio, width] {
             if (*card)
                 PanelWarmup::draw(**card, devicePixelRatio, width);
             card->reset();
         }},
    };
}

// One step, and the next in a later turn of the event loop, after whatever is waiting by then.
// The last one schedules nothing, so nothing is left running.
void runNext(const QPointer<QObject>& context,
             const std::shared_ptr<std::vector<PanelWarmup::Step>>& remaining,
             const std::function<void()>& done)
{
    if (!context)
        return;
    if (remaining->empty()) {
        if (done)
            done();
        return;
    }
    const PanelWarmup::Step step = std::move(remaining->front());
    remaining->erase(remaining->begin());
    step.run();
    QTimer::singleShot(0, context, [context, remaining, done] { runNext(context, remaining, done); });
}

} // namespace

QImage PanelWarmup::draw(QWidget& widget, double devicePixelRatio, int width)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.ensurePolished();
    if (QLayout* layout = widget.layout())
        layout->activate();
    QSize size = widget.sizeHint().expandedTo(QSize(1, 1));
    if (width > 0)
        size = QSize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width) : size.height());
    widget.resize(size.expandedTo(QSize(1, 1)));
    if (QLayout* layout = widget.layout())
        layout->activate();
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

std::vector<PanelWarmup::Step> PanelWarmup::steps(double devicePixelRatio)
{
    const double ratio = devicePixelRatio;
    std::vector<Step> all{
        {QStringLiteral("families"),
         [] {
             (void)KitFonts::defaultFamily();
             (void)KitFonts::iconFamily();
             (void)KitFonts::roundedFamily();
         }},
        // The picture readers (image plugins are loaded at the first picture) and the logo of the
        // agent most requests come from; the other logos load at their first card.
        {QStringLiteral("logos"), [] { (void)AgentLogo::image(QStringLiteral("claude")); }},
        {QStringLiteral("badge"),
         [] {
             QImage icon(TrayIconImage::kSide, TrayIconImage::kSide, QImage::Format_ARGB32_Premultiplied);
             icon.fill(Qt::transparent);
             (void)TrayIconImage::render(icon, 1, false);
         }},
        {QStringLiteral("header"),
         [ratio] {
             HeaderIconButton button(QStringLiteral("gearshape.fill"), Qt::white, QStringLiteral("Settings"), [] {});
             draw(button, ratio);
         }},
        {QStringLiteral("idle card"),
         [ratio] {
             ActivityCard card([](const SessionActivity&, double) { return SessionPhase::inactive; });
             card.setAnyConnected(true);
             card.refresh();
             draw(card, ratio, CVSettings::effectivePanelWidth(CVSettings::notchScreen()));
         }},
    };
    for (auto& [name, message] : {std::pair{QStringLiteral("command card"), commandRequest()},
                                  std::pair{QStringLiteral("plan card"), planRequest()},
                                  std::pair{QStringLiteral("question card"), questionRequest()}})
        for (Step& step : cardSteps(name, message, ratio))
            all.push_back(std::move(step));
    return all;
}

void PanelWarmup::loadFonts()
{
    KitFonts::ensureLoaded();
    (void)QFontDatabase::families();
}

void PanelWarmup::start(QObject* context, double devicePixelRatio, std::function<void()> done)
{
    // The font database reads fontconfig's configuration, its caches and the bundle's font files:
    // file work, done on a file thread (the database is thread-safe; the GUI thread would wait
    // for it only if it drew text before it is done, which would have cost the same). The
    // drawing that needs the fonts follows on the GUI thread.
    auto remaining = std::make_shared<std::vector<Step>>(steps(devicePixelRatio));
    const QPointer<QObject> guard(context);
    const bool queued = FileThreads::shared().run([guard, remaining, done] {
        loadFonts();
        GuiThread::post([guard, remaining, done] { runNext(guard, remaining, done); });
    });
    if (!queued)
        runNext(guard, remaining, done);
}

} // namespace corvelle
