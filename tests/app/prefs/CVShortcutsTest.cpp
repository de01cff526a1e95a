// Key bindings: their stored states, capture from a key press, matching in action order and the
// clash search, read back through the settings file.
#include "app/prefs/CVShortcuts.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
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

// Names for the modifier bits KeyBindingRules defines, so the tables read as chords.
constexpr std::uint64_t kShift = KeyBindingRules::shift;
constexpr std::uint64_t kControl = KeyBindingRules::control;
constexpr std::uint64_t kOption = KeyBindingRules::option;
constexpr std::uint64_t kCommand = KeyBindingRules::command;
// Bits the tests expect capture to drop and matching to ignore, unlike the four above.
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kFunction = 0x800000;

// Control with a letter, as an earlier version bound them by default and a user may keep them.
void storeOldBindings()
{
    // Control with a letter for five actions; collapse is left on whatever it holds.
    CVShortcuts::set(CVShortcut{0, "a", kControl}, CVAction::approve);
    CVShortcuts::set(CVShortcut{45, "n", kControl}, CVAction::deny);
    CVShortcuts::set(CVShortcut{37, "l", kControl}, CVAction::alwaysAllow);
    CVShortcuts::set(CVShortcut{11, "b", kControl}, CVAction::bypass);
    CVShortcuts::set(CVShortcut{5, "g", kControl}, CVAction::jump);
}

KeyPress press(std::uint16_t keyCode, std::string characters, std::uint64_t modifiers)
{
    // Fields in KeyPress order: key code, typed characters, modifier bits.
    return KeyPress{keyCode, std::move(characters), modifiers};
}

void storeRaw(CVAction action, const QVariant& value)
{
    // Writes straight under the action's settings key, bypassing CVShortcuts::set, so tests can
    // plant malformed or wrongly typed values.
    CVSettings::d().set(CVShortcuts::key(action), value);
}

} // namespace

TEST(CVShortcuts, ActionsKeepTheirOrderAndNames)
{
    std::vector<std::string> names;
    for (const auto action : kAllActions) {
        // kAllActions fixes the order that matching and the clash search walk in.
        names.push_back(rawValue(action));
        EXPECT_EQ(actionFromRaw(rawValue(action)), action);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"approve", "deny", "alwaysAllow", "bypass", "jump", "collapse"}));
    // Raw names are matched case-sensitively, and the empty name matches none.
    EXPECT_EQ(actionFromRaw("Approve"), std::nullopt);
    EXPECT_EQ(actionFromRaw(""), std::nullopt);
    EXPECT_EQ(CVShortcuts::key(CVAction::alwaysAllow), "shortcut.alwaysAllow");
}

TEST(CVShortcuts, FreshInstallationHasTheDefaults)
{
    TempHome home;
    struct Shown
    {
        CVAction action;
        std::optional<std::string> display;
        bool global;
    };
    const std::vector<Shown> shown{{CVAction::approve, "Shift+Super+A", true},
                                   {CVAction::deny, "Shift+Super+D", true},
                                   {CVAction::alwaysAllow, std::nullopt, false},
                                   {CVAction::bypass, std::nullopt, false},
                                   {CVAction::jump, "Shift+Super+J", true},
                                   {CVAction::collapse, "Escape", false}};
    for (const auto& [action, display, global] : shown) {
        SCOPED_TRACE(rawValue(action));
        const auto binding = CVShortcuts::get(action);
        // With nothing stored, get returns exactly the action's default.
        EXPECT_EQ(binding, CVShortcut::defaultFor(action));
        ASSERT_EQ(binding.has_value(), display.has_value()) << "lasting permission has no default key";
        if (binding) {
            EXPECT_EQ(binding->display(), *display);
            EXPECT_EQ(binding->isGlobal(), global) << "Escape acts only in the panel";
        }
    }
    // A Command+Shift press on key 0 with "a" is approve's default, shown as Shift+Super+A.
    EXPECT_EQ(CVShortcuts::action(press(0, "a", kCommand | kShift)), CVAction::approve);
    EXPECT_EQ(CVShortcuts::action(press(53, "", 0)), CVAction::collapse);
}

TEST(CVShortcuts, NoDefaultGlobalKeyIsOneACommonTerminalProgramUses)
{
    TempHome home;
    // What the programs in a terminal bind by default, as the keys a person presses. A terminal
    // cannot tell Ctrl+Shift+A from Ctrl+A (both send ^A) nor Ctrl+Alt+Shift+A from Ctrl+Alt+A
    // (ESC ^A), so Shift is left out when Ctrl or Alt is held.
    const auto controlLetters = [](std::string_view letters) {
        std::vector<std::string> keys;
        for (const char letter : letters)
            keys.push_back(std::string("Ctrl+") + letter);
        return keys;
    };
    const auto with = [](std::string prefix, std::string_view letters) {
        std::vector<std::string> keys;
        for (const char letter : letters)
            keys.push_back(prefix + letter);
        return keys;
    };
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Program
    {
        const char* name;
        std::vector<std::string> keys;
    };
    const std::vector<Program> programs{
        {"bash/readline (emacs mode)",
         join({controlLetters("ABDEFGHIJKLMNOPRSTUVWXY"),
               with("Alt+", "BCDFLNPRTUY"),
               with("Ctrl+Alt+", "EGHIJY"),
               {"Escape", "Tab", "Return"}})},
        {"zsh (emacs keymap)",
         join({controlLetters("ABDEFGHIJKLMNOPQRSTUVWXY"),
               with("Alt+", "ABCDFGHLNPQRSTUWXY"),
               with("Ctrl+Alt+", "GHIJLM"),
               {"Escape", "Tab", "Return"}})},
        {"tmux", {"Ctrl+B"}},
        {"screen", {"Ctrl+A"}},
        {"vim",
         join({controlLetters("ABDEFGHIJKLMNOPQRSTUVWXYZ"),
               with("", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
               with("Shift+", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
               {"Escape", "Tab", "Return", "Space"}})},
        {"emacs",
         join({controlLetters("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
               with("Alt+", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
               with("Ctrl+Alt+", "ABCDEFHIJKLNOPQRSTUVWX"),
               {"Escape", "Tab", "Return"}})},
        {"less",
         join({controlLetters("BDEFGHJKLNPRUVY"),
               with("", "BDEFGHJKMNPQRSUVWYZ"),
               with("Shift+", "FGNR"),
               with("Alt+", "MNUV"),
               {"Escape", "Return", "Space"}})},
    };
    // A binding as such a program would see it: Shift dropped when Ctrl or Alt is held.
    const auto asTerminalKey = [](const CVShortcut& binding) {
        // Control+Option+Shift on "a" becomes Control+Option on "a", which is emacs's Ctrl+Alt+A
        // in the table.
        CVShortcut seen = binding;
        if (seen.modifiers & (kControl | kOption))
            seen.modifiers &= ~kShift;
        return seen.display();
    };
    // Compares the binding's terminal spelling with every key of every program, naming each hit as
    // program and key.
    const auto clashes = [&](const CVShortcut& binding) {
        std::vector<std::string> found;
        for (const Program& program : programs)
            for (const std::string& key : program.keys)
                if (key == asTerminalKey(binding))
                    found.push_back(std::string(program.name) + " " + key);
        return found;
    };

    for (const CVAction action : kAllActions) {
        SCOPED_TRACE(rawValue(action));
        const auto binding = CVShortcut::defaultFor(action);
        // Only global defaults are checked: collapse's Escape acts in the panel alone, though vim
        // and the shells use Escape.
        if (!binding || !binding->isGlobal())
            continue;
        const auto found = clashes(*binding);
        // The message names only the first clash found.
        EXPECT_TRUE(found.empty()) << binding->display() << " is " << (found.empty() ? "" : found.front());
    }
    // The table would catch every key bound by default before: Control with a letter, and the
    // Control+Alt+Shift chords that reach emacs as C-M-a, C-M-d and C-M-j.
    for (const CVShortcut& earlier : {CVShortcut{0, "a", kControl},
                                      CVShortcut{45, "n", kControl},
                                      CVShortcut{37, "l", kControl},
                                      CVShortcut{11, "b", kControl},
                                      CVShortcut{5, "g", kControl},
                                      CVShortcut{0, "a", kControl | kOption | kShift},
                                      CVShortcut{2, "d", kControl | kOption | kShift},
                                      CVShortcut{38, "j", kControl | kOption | kShift}}) {
        SCOPED_TRACE(earlier.display());
        // Each of these chords must hit the table, proving it would have caught the Control-letter
        // and Control+Option+Shift bindings that storeOldBindings and the chords above use.
        EXPECT_FALSE(clashes(earlier).empty());
    }
    // A binding the user stored keeps working, old default chords included.
    CVShortcuts::set(CVShortcut{11, "b", kControl}, CVAction::bypass);
    // The clash rule applies only to defaults: a stored binding that clashes still matches its
    // press.
    EXPECT_EQ(CVShortcuts::action(press(11, "b", kControl)), CVAction::bypass);
    CVShortcuts::set(CVShortcut{0, "a", kControl | kOption | kShift}, CVAction::approve);
    EXPECT_EQ(CVShortcuts::action(press(0, "a", kControl | kOption | kShift)), CVAction::approve);
}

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
    // Each row writes one state for approve, then reads it from a reread copy. A cleared binding
    // and any value that fails to decode both read as no binding, never as the default; only an
    // absent key gives the default.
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
             // The full unsigned 64-bit range is accepted for modifiers, while negatives,
             // fractions and text are not.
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
        // QFile::copy does not overwrite, so the previous row's copy is removed first.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(CVSettings::d().filePath(), copy));
        Defaults::resetShared(std::make_unique<Defaults>(copy));
        EXPECT_EQ(CVShortcuts::get(CVAction::approve), c.expected);
        // Puts a store on the real path back before the next row writes.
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
    // Compared as parsed JSON, so key order and spacing in the stored bytes do not matter.
    EXPECT_EQ(*json, Json::parse(R"({"keyCode":45,"characters":"n","modifiers":393216})"));

    CVShortcuts::set(std::nullopt, CVAction::deny);
    // Clearing stores empty data, which keeps the key present and distinct from absent.
    EXPECT_EQ(CVSettings::d().data("shortcut.deny"), QByteArray());
    CVShortcuts::reset(CVAction::deny);
    // Reset removes the key, so the default applies again.
    EXPECT_FALSE(CVSettings::d().contains("shortcut.deny"));
}

TEST(CVShortcuts, ClearedApproveMatchesNothingUntilReset)
{
    TempHome home;
    // Shift plus Command, approve's default chord.
    const std::uint64_t chord = kShift | kCommand;
    CVShortcuts::set(std::nullopt, CVAction::approve);
    EXPECT_EQ(CVShortcuts::action(press(0, "a", chord)), std::nullopt);
    CVShortcuts::reset(CVAction::approve);
    EXPECT_EQ(CVShortcuts::action(press(0, "a", chord)), CVAction::approve);
}

TEST(CVShortcuts, Capture)
{
    // No TempHome: capture works on the press alone and reads no settings.
    struct Case
    {
        const char* name;
        KeyPress press;
        std::optional<CVShortcut> expected;
    };
    // Without a modifier only some keys capture: escape, return, tab and space do, while a letter,
    // digit or backspace does not. The caps-lock and function bits are stripped, so caps lock
    // alone leaves no modifier and is refused. Key 0xFFFF is kept only when it typed some text.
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
    // Modifiers must match exactly apart from caps lock, so Shift added to ^A matches nothing.
    // Typed characters decide over the key code and ignore case; with no characters the key code
    // decides.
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

TEST(CVShortcuts, Clashes)
{
    TempHome home;
    storeOldBindings();
    // conflict names another action holding exactly the same binding, never the action asked
    // about, as the next line shows.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), CVAction::deny);
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::deny), std::nullopt);
    // Exact equality, not the looser matching: another key code for the same letter is no clash.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{12, "n", kControl}, CVAction::approve), std::nullopt);
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl | kCapsLock}, CVAction::approve), std::nullopt);

    // Two holders: the first in action order is named; unbound and undecodable ones never are.
    CVShortcuts::set(CVShortcut{45, "n", kControl}, CVAction::jump);
    // jump now holds ^N as well, but deny comes first in action order.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), CVAction::deny);
    CVShortcuts::set(std::nullopt, CVAction::deny);
    // Once deny is cleared, the next holder, jump, is named.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), CVAction::jump);
    storeRaw(CVAction::jump, QByteArray("{"));
    // An undecodable stored value holds no binding, so nothing clashes.
    EXPECT_EQ(CVShortcuts::conflict(CVShortcut{45, "n", kControl}, CVAction::approve), std::nullopt);
}
