// The GUI thread's cost of a request's first card in a fresh process: building, laying out and
// drawing it as the panel's window would, with and without the launch's warm-up before it.
// Run each mode in a fresh process (the first use of fonts and pictures is what is measured):
//   bench_FirstCard cold|warm [PIXEL_RATIO]
// "warm" runs the launch's warm-up first and reports its steps; both then report the first card
// and the card after it (other texts, so nothing is drawn twice). Uses the platform Qt picks
// (QT_QPA_PLATFORM); the bundle's fonts come from the build's Corvelle.app beside bench/.

#include "app/launch/PanelWarmup.h"
#include "app/prefs/CVSettings.h"
#include "app/services/PendingApproval.h"
#include "app/views/ApprovalCard.h"
#include "core/protocol/CVInbound.h"
#include "platform/AppLayout.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace corvelle;

namespace
{

double drawCard(const std::string& command, const std::string& description, double ratio)
{
    QElapsedTimer timer;
    timer.start();
    CVInbound message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    message.sessionId = "bench";
    message.cwd = "/home/ana/src/shop";
    message.title = "make the checkout page faster";
    message.tool = "Bash";
    message.detail = command;
    message.commandDescription = description;
    PendingApproval approval{"bench", message, {}, 0};
    ApprovalCard card(approval, ApprovalCard::Actions{}, {approval.id});
    PanelWarmup::draw(card, ratio, CVSettings::effectivePanelWidth(CVSettings::notchScreen()));
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const bool warm = argc > 1 && std::strcmp(argv[1], "warm") == 0;
    const double ratio = argc > 2 ? std::atof(argv[2]) : 1.0;
    const auto bench = std::filesystem::canonical("/proc/self/exe").parent_path();
    AppLayout::setExecutableOverride(bench.parent_path() / "Corvelle.app" / "Contents" / "MacOS" / "Corvelle");
    QApplication app(argc, argv);

    if (warm) {
        QElapsedTimer timer;
        timer.start();
        PanelWarmup::loadFonts();
        std::printf("warm-up: fonts on the file thread %.1f ms\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
        double total = 0;
        double longest = 0;
        for (const PanelWarmup::Step& step : PanelWarmup::steps(ratio)) {
            timer.restart();
            step.run();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            total += ms;
            longest = std::max(longest, ms);
            std::printf("warm-up step %-20s %6.1f ms\n", qPrintable(step.name), ms);
        }
        std::printf("warm-up on the GUI thread: %.1f ms in all, longest step %.1f ms\n", total, longest);
    }
    const double first = drawCard("cargo build --release && ./target/release/shop --check", "Build and check", ratio);
    const double next = drawCard("pnpm install --frozen-lockfile", "Install the packages", ratio);
    std::printf("%s: first card %.1f ms, next card %.1f ms\n", warm ? "warm" : "cold", first, next);
    return 0;
}
