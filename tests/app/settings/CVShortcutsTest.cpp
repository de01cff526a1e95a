// Key bindings: their stored states, capture from a key press, matching in action order and the
// clash search, read back through the settings file.
#include "app/settings/CVShortcuts.h"

#include "app/settings/CVSettings.h"
#include "app/settings/Defaults.h"
#include "core/base/Json.h"
#include "core/terminal/KeyBindingRules.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

constexpr std::uint64_t kShift = KeyBindingRules::shift;
constexpr std::uint64_t kControl = KeyBindingRules::control;
constexpr std::uint64_t kOption = KeyBindingRules::option;
constexpr std::uint64_t kCommand = KeyBindingRules::command;
// Caps lock and function are literal bits here; capture drops both, and matching ignores caps
// lock.
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kFunction = 0x800000;

// Control with a letter, as an earlier version bound them by default and a user may keep them.
void storeOldBindings()
{
    // Each set stores one action's binding: ^A, ^N, ^L, ^B and ^G, with their key codes.
    CVShortcuts::set(CVShortcut{0, "a", kControl}, CVAction::approve);
    CVShortcuts::set(CVShortcut{45, "n", kControl}, CVAction::deny);
    CVShortcuts::set(CVShortcut{37, "l", kControl}, CVAction::alwaysAllow);
    CVShortcuts::set(CVShortcut{11, "b", kControl}, CVAction::bypass);
    CVShortcuts::set(CVShortcut{5, "g", kControl}, CVAction::jump);
}

KeyPress press(std::uint16_t keyCode, std::string characters, std::uint64_t modifiers)
{
    return KeyPress{keyCode, std::move(characters), modifiers};
}

// Writes any value under the action's settings key, bypassing CVShortcuts::set, so malformed
// stored forms can be tested.
void storeRaw(CVAction action, const QVariant& value)
{
    CVSettings::d().set(CVShortcuts::key(action), value);
}

} // namespace

// kAllActions fixes the order used when matching and when searching for clashes. Raw names
// round-trip and are case-sensitive, so "Approve" and "" map to no action. The settings key is
// "shortcut." plus the raw name.
TEST(CVShortcuts, ActionsKeepTheirOrderAndNames)
{
    std::vector<std::string> names;
    for (const auto action : kAllActions) {
        names.push_back(rawValue(action));
        EXPECT_EQ(actionFromRaw(rawValue(action)), action);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"approve", "deny", "alwaysAllow", "bypass", "jump", "collapse"}));
    EXPECT_EQ(actionFromRaw("Approve"), std::nullopt);
    EXPECT_EQ(actionFromRaw(""), std::nullopt);
    EXPECT_EQ(CVShortcuts::key(CVAction::alwaysAllow), "shortcut.alwaysAllow");
}

TEST(CVShortcuts, FreshInstallationHasTheDefaults)
{
    TempHome home;
    // Approve, deny and jump default to Control+Alt+Shift chords, collapse to Escape; alwaysAllow
    // and bypass have no default key.
    const std::vector<std::pair<CVAction, std::optional<std::string>>> shown{{CVAction::approve, "Ctrl+Alt+Shift+A"},
                                                                             {CVAction::deny, "Ctrl+Alt+Shift+D"},
                                                                             {CVAction::alwaysAllow, std::nullopt},
                                                                             {CVAction::bypass, std::nullopt},
                                                                             {CVAction::jump, "Ctrl+Alt+Shift+J"},
                                                                             {CVAction::collapse, "Escape"}};
    for (const auto& [action, display] : shown) {
        SCOPED_TRACE(rawValue(action));
        const auto binding = CVShortcuts::get(action);
        // get with nothing stored returns exactly defaultFor.
        EXPECT_EQ(binding, CVShortcut::defaultFor(action));
        ASSERT_EQ(binding.has_value(), display.has_value()) << "lasting permission has no default key";
        if (binding) {
            EXPECT_EQ(binding->display(), *display);
        }
    }
    // kOption is what the display calls Alt: this Control+Option+Shift press with "a" matches
    // approve's default.
    EXPECT_EQ(CVShortcuts::action(press(0, "a", kControl | kOption | kShift)), CVAction::approve);
    // Key code 53 with no modifiers and no characters is the Escape default of collapse.
    EXPECT_EQ(CVShortcuts::action(press(53, "", 0)), CVAction::collapse);
}

TEST(CVShortcuts, NoDefaultIsAKeyOfACommonTerminalProgram)
{
    TempHome home;
    // What bash/readline, zsh, tmux, screen, vim, emacs and less take: every Control+letter
    // (readline, emacs, vim, screen's prefix, tmux's), every Alt+letter (readline and emacs
    // meta), and Control+Alt+letter (emacs' C-M- keys, readline's M-C-).
    std::vector<KeyPress> terminalKeys;
    // 26 letters under 3 modifier sets give 78 presses. Key code 0xFFFF means the characters alone
    // decide the match.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (const std::uint64_t modifiers : {kControl, kOption, kControl | kOption}) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            terminalKeys.push_back(press(0xFFFF, std::string(1, letters[i]), modifiers));
    }
    for (const auto& key : terminalKeys) {
        SCOPED_TRACE(key.characters + " " + std::to_string(key.modifiers));
        const auto taken = CVShortcuts::action(key);
        // gtest evaluates the streamed text only when the check fails, so *taken is read only when
        // taken holds an action.
        EXPECT_FALSE(taken) << rawValue(*taken);
    }
    // A binding the user stored keeps working, old default chords included.
    CVShortcuts::set(CVShortcut{11, "b", kControl}, CVAction::bypass);
    // Only defaults avoid terminal keys; a chord the user stored, such as the old ^B, still
    // matches.
    EXPECT_EQ(CVShortcuts::action(press(11, "b", kControl)), CVAction::bypass);
}

// Absent gives the default and cleared gives no binding. Any malformed stored value also gives no
// binding, never the default. keyCode must be a whole number in 0 through 65535 and modifiers a
// non-negative whole number. Whole-valued doubles are accepted. The value must be bytes: the same
// JSON stored as a QString reads as nothing.
TEST(CVShortcuts, StorageStates)
{
    TempHome home;
    const CVShortcut custom{14, "e", kControl | kOption};
    struct Case
    {
        const char* name;
        std::function<void()> write;
        std::optional<CVShortcut> expected;
    };
    const std::vector<Case> cases{
        {"absent", [] { CVShortcuts::reset(CVAction::approve); }, CVShortcut::defaultFor(CVAction::approve)},
        {"cleared", [] { CVShortcuts::set(std::nullopt, CVAction::approve); }, std::nullopt},
        {"stored", [&] { CVShortcuts::set(custom, CVAction::approve); }, custom},
        {"text that is no JSON", [] { storeRaw(CVAction::approve, QByteArray("ctrl+a")); }, std::nullopt},
        {"a key missing",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":0,"characters":"a"})")); },
         std::nullopt},
        {"characters a number",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":0,"characters":1,"modifiers":262144})")); },
         std::nullopt},
        {"key code above 65535",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":65536,"characters":"a","modifiers":262144})")); },
         std::nullopt},
        {"key code negative",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":-1,"characters":"a","modifiers":262144})")); },
         std::nullopt},
        {"key code fractional",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":0.5,"characters":"a","modifiers":262144})")); },
         std::nullopt},
        {"modifiers negative",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":0,"characters":"a","modifiers":-262144})")); },
         std::nullopt},
        {"modifiers fractional",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":0,"characters":"a","modifiers":262144.5})")); },
         std::nullopt},
        {"modifiers as text",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":0,"characters":"a","modifiers":"262144"})")); },
         std::nullopt},
        {"a whole number written as a double",
         [] { storeRaw(CVAction::approve, QByteArray(R"({"keyCode":65535.0,"characters":"","modifiers":262144.0})")); },
         CVShortcut{65535, "", kControl}},
        {"the largest modifiers",
         [] {
             // The largest uint64, 2^64 − 1, must read back exactly, with no loss through a
             // double.
             storeRaw(CVAction::approve,
                      QByteArray(R"({"keyCode":0,"characters":"a","modifiers":18446744073709551615})"));
         },
         CVShortcut{0, "a", 18446744073709551615ull}},
        {"text instead of data",
         [] { storeRaw(CVAction::approve, QStringLiteral(R"({"keyCode":0,"characters":"a","modifiers":262144})")); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        // Read back from a fresh copy of the file: the settings object caches what it wrote.
        CVSettings::d().sync();
        const QString copy = QFileInfo(CVSettings::d().filePath()).absolutePath() + "/copy.json";
        // QFile::copy does not overwrite an existing file, so the previous case's copy is removed
        // first.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(CVSettings::d().filePath(), copy));
        // The shared Defaults is swapped for one over the copy, so get reads what was written to
        // disk, not the cache.
        Defaults::resetShared(std::make_unique<Defaults>(copy));
        EXPECT_EQ(CVShortcuts::get(CVAction::approve), c.expected);
        // Restores the real settings file so the next case writes to it again.
        Defaults::resetShared(std::make_unique<Defaults>(Defaults::defaultFilePath()));
    }
}

TEST(CVShortcuts, StoredFormIsTheBindingsJson)
{
    TempHome home;
    CVShortcuts::set(CVShortcut{45, "n", kControl | kShift}, CVAction::deny);
    const auto data = CVSettings::d().data("shortcut.deny");
    ASSERT_TRUE(data);
    const auto json = parseJson(data->toStdString());
    ASSERT_TRUE(json);
    // The stored form is a JSON object of keyCode, characters and modifiers; here modifiers holds
    // kControl | kShift.
    EXPECT_EQ(*json, Json::parse(R"({"keyCode":45,"characters":"n","modifiers":393216})"));

    CVShortcuts::set(std::nullopt, CVAction::deny);
    // Cleared is stored as present but empty bytes, unlike reset, which removes the key.
    EXPECT_EQ(CVSettings::d().data("shortcut.deny"), QByteArray());
    CVShortcuts::reset(CVAction::deny);
    EXPECT_FALSE(CVSettings::d().contains("shortcut.deny"));
}

TEST(CVShortcuts, ClearedApproveMatchesNothingUntilReset)
{
    TempHome home;
    const std::uint64_t chord = kControl | kOption | kShift;
    CVShortcuts::set(std::nullopt, CVAction::approve);
    // A cleared approve also stops its default chord from matching.
    EXPECT_EQ(CVShortcuts::action(press(0, "a", chord)), std::nullopt);
    CVShortcuts::reset(CVAction::approve);
    EXPECT_EQ(CVShortcuts::action(press(0, "a", chord)), CVAction::approve);
}

// Without modifiers only escape, return, tab and space can be captured; letters, digits and
// backspace cannot. Shift alone counts as a modifier. Caps lock and fn are stripped, so caps lock
// alone leaves a plain letter. An unknown key code needs text to be captured.
TEST(CVShortcuts, Capture)
{
    struct Case
    {
        const char* name;
        KeyPress press;
        std::optional<CVShortcut> expected;
    };
    const std::vector<Case> cases{
        {"plain letter", press(0, "a", 0), std::nullopt},
        {"plain digit", press(18, "1", 0), std::nullopt},
        {"plain escape", press(53, "", 0), CVShortcut{53, "", 0}},
        {"plain return", press(36, "", 0), CVShortcut{36, "", 0}},
        {"plain tab", press(48, "", 0), CVShortcut{48, "", 0}},
        {"plain space", press(49, " ", 0), CVShortcut{49, " ", 0}},
        {"plain backspace", press(51, "", 0), std::nullopt},
        {"shift+a", press(0, "a", kShift), CVShortcut{0, "a", kShift}},
        {"caps lock and fn dropped", press(0, "a", kControl | kCapsLock | kFunction), CVShortcut{0, "a", kControl}},
        {"caps lock alone is no modifier", press(0, "a", kCapsLock), std::nullopt},
        {"all four",
         press(5, "g", kControl | kOption | kShift | kCommand),
         CVShortcut{5, "g", kControl | kOption | kShift | kCommand}},
        {"unknown key without text", press(0xFFFF, "", kControl), std::nullopt},
        {"unknown key with text", press(0xFFFF, "é", kControl), CVShortcut{0xFFFF, "é", kControl}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CVShortcut::capture(c.press), c.expected);
    }
}

// When two actions share a chord, the one earlier in action order wins. Matching ignores caps lock
// but not shift. Non-empty characters decide over the key code, case-insensitively; with no
// characters the key code decides. Storing collapse replaces its Escape default.
TEST(CVShortcuts, MatchingInActionOrder)
{
    TempHome home;
    // Bindings kept from an earlier version.
    storeOldBindings();
    // jump also on ^A: approve comes first.
    CVShortcuts::set(CVShortcut{0, "a", kControl}, CVAction::jump);
    // collapse on a layout-following letter.
    CVShortcuts::set(CVShortcut{7, "x", kOption}, CVAction::collapse);
    struct Case
    {
        const char* name;
        KeyPress press;
        std::optional<CVAction> expected;
    };
    const std::vector<Case> cases{
        {"^A approves before jump", press(0, "a", kControl), CVAction::approve},
        {"caps lock ignored", press(0, "a", kControl | kCapsLock), CVAction::approve},
        {"shift is not ignored", press(0, "a", kControl | kShift), std::nullopt},
        {"characters decide over key code", press(12, "a", kControl), CVAction::approve},
        {"upper-case characters", press(0, "A", kControl), CVAction::approve},
        {"no characters: key code decides", press(0, "", kControl), CVAction::approve},
        {"plain a", press(0, "a", 0), std::nullopt},
        {"^N denies", press(45, "n", kControl), CVAction::deny},
        {"^L", press(37, "l", kControl), CVAction::alwaysAllow},
        {"^B", press(11, "b", kControl), CVAction::bypass},
        {"^G: jump was moved to ^A", press(5, "g", kControl), std::nullopt},
        {"option+x collapses", press(7, "x", kOption), CVAction::collapse},
        {"escape is no longer collapse", press(53, "", 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CVShortcuts::action(c.press), c.expected);
    }
}

// conflict returns the first action in order, other than the one being edited, whose stored
// binding equals the shortcut exactly. Key code and modifiers are compared in full, caps lock bit
// included.
TEST(CVShortcuts, Clashes)
{
    TempHome home;
    storeOldBindings();
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), CVAction::deny);
    // The action being edited never clashes with itself.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::deny), std::nullopt);
    // Exact equality, not the looser matching: another key code for the same letter is no clash.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{12, "n", kControl}, CVAction::approve), std::nullopt);
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl | kCapsLock}, CVAction::approve), std::nullopt);

    // Two holders: the first in action order is named; unbound and undecodable ones never are.
    CVShortcuts::set(CVShortcut{45, "n", kControl}, CVAction::jump);
    // Deny and jump both hold ^N; deny comes first in action order.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), CVAction::deny);
    CVShortcuts::set(std::nullopt, CVAction::deny);
    // With deny cleared, jump is the only holder left.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), CVAction::jump);
    storeRaw(CVAction::jump, QByteArray("{"));
    // Jump's stored value no longer decodes, so it holds nothing and there is no clash.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), std::nullopt);
}
