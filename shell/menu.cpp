/*
 * Parses the keyboard shortcuts of menu items and describes the predefined items. A shortcut's
 * text is split at its plus signs, and each piece is trimmed, lower-cased and looked up first as a
 * modifier, then as a key; the result is a set of modifier bits and one keysym name. Predefined
 * items are tied to their names and texts by position, so those tables and the PredefinedItem enum
 * depend on one another's order.
 */
#include "shell/menu.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kovel::shell {
namespace {

struct ModifierName {
    std::string_view name;
    Accelerator::Modifier modifier;
};

// Names are in lower case because pieces are lower-cased before the lookup. Several names may
// share a bit: "cmdorctrl" means Control here, while "cmd" alone means Super.
constexpr std::array kModifierNames = {
    ModifierName{"shift", Accelerator::Shift},
    ModifierName{"ctrl", Accelerator::Control},
    ModifierName{"control", Accelerator::Control},
    ModifierName{"cmdorctrl", Accelerator::Control},
    ModifierName{"cmdorcontrol", Accelerator::Control},
    ModifierName{"commandorctrl", Accelerator::Control},
    ModifierName{"commandorcontrol", Accelerator::Control},
    ModifierName{"alt", Accelerator::Alt},
    ModifierName{"option", Accelerator::Alt},
    ModifierName{"super", Accelerator::Super},
    ModifierName{"cmd", Accelerator::Super},
    ModifierName{"command", Accelerator::Super},
    ModifierName{"meta", Accelerator::Super},
};

// Keys other than letters, digits and F1…F24, by the names pages use, with their keysym names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kNamedKeys = {{
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"+", "plus"},
    {"minus", "minus"},
    {"-", "minus"},
    {"=", "equal"},
    {"equal", "equal"},
    {",", "comma"},
    {"comma", "comma"},
    {".", "period"},
    {"period", "period"},
    {"/", "slash"},
    {"slash", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
    {"printscreen", "Print"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // Changes ASCII letters only, whatever the locale: 'S' (83) becomes 's' (115), and the bytes
    // of other characters stay as they are.
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return out;
}

// Turns one piece into a keysym name, or nothing if it is unknown. Letters come back in lower
// case, so "S" and "s" are the same key and Shift has to be named as a modifier.
std::optional<std::string> key_named(std::string_view token) {
    const std::string name = lower(token);
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return name;
    if (name.size() >= 2 && name[0] == 'f') {
        auto number = parse_decimal_u32(std::string_view(name).substr(1));
        // "f12" gives "F12". "f0", "f25" and "f05" are refused here and then found in no table
        // either.
        if (number && *number >= 1 && *number <= 24 && name[1] != '0')
            return "F" + std::to_string(*number);
    }
    for (const auto& [page_name, keysym] : kNamedKeys)
        if (page_name == name)
            return std::string(keysym);
    return std::nullopt;
}

// The pieces between "+" signs; a "+" right after a separator (or alone) is the key "+" itself.
std::vector<std::string_view> accelerator_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The search starts one character after the piece's start, so a "+" in that place becomes
        // the piece itself. "Ctrl++" has its first separator at 4, and the next piece starts at 5
        // and is "+".
        std::size_t end = text.find('+', start == text.size() ? start : start + 1);
        if (end == std::string_view::npos)
            end = text.size();
        tokens.push_back(text.substr(start, end - start));
        // A separator at the very end leaves `start` equal to the size, which yields one last
        // empty piece: "Ctrl+" gives "Ctrl" and "". Empty text gives a single empty piece, so the
        // list is never empty.
        start = end + 1;
    }
    return tokens;
}

// predefined_item_named turns a position in this list into a PredefinedItem, and
// predefined_item_text uses the enum value as an index into its own list. A new item must go to
// the same place in all three.
constexpr std::array<std::string_view, 13> kPredefinedNames = {
    "copy",         "cut",      "paste",    "select_all", "undo", "redo",  "separator",
    "close_window", "minimize", "maximize", "fullscreen", "quit", "about",
};

} // namespace

// "Ctrl+Shift+S" gives the Control and Shift bits with the key "s". Modifiers may come in any
// order but must stand before the key, and the first piece that breaks a rule ends the parsing
// with an error that quotes the whole text.
Result<Accelerator> parse_accelerator(std::string_view text) {
    auto failure = [text](const std::string& why) {
        return make_error("the accelerator \"" + std::string(text) + "\" " + why);
    };
    Accelerator accelerator;
    bool has_key = false;
    for (std::string_view token : accelerator_tokens(text)) {
        // Spaces around the pieces are forgiven: "Ctrl + S".
        while (!token.empty() && token.front() == ' ')
            token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ')
            token.remove_suffix(1);
        if (token.empty())
            return failure("has an empty piece");
        // Tested before the modifier lookup, so a modifier after the key, as in "S+Ctrl", is
        // refused here too.
        if (has_key)
            return failure("has more than one key; the key comes last");
        const std::string name = lower(token);
        const auto* modifier = std::ranges::find(kModifierNames, name, &ModifierName::name);
        if (modifier != kModifierNames.end()) {
            // Compares bits, not names, so two names for one modifier, as in "Ctrl+CmdOrCtrl",
            // also count as a repeat.
            if (accelerator.modifiers & modifier->modifier)
                return failure("names a modifier twice");
            accelerator.modifiers |= modifier->modifier;
            continue;
        }
        auto key = key_named(token);
        if (!key)
            return failure("has an unknown key \"" + std::string(token) + "\"");
        accelerator.key = std::move(*key);
        has_key = true;
    }
    // Reached with modifiers alone, as in "Ctrl+Shift"; empty text has already failed as an empty
    // piece.
    if (!has_key)
        return failure("has no key");
    return accelerator;
}

// The name must match exactly, including case: "Copy" is unknown, "copy" is not. The error lists
// the accepted names.
Result<PredefinedItem> predefined_item_named(std::string_view name) {
    for (std::size_t i = 0; i < kPredefinedNames.size(); ++i)
        if (kPredefinedNames[i] == name)
            return static_cast<PredefinedItem>(i);
    std::string known;
    for (auto each : kPredefinedNames)
        known += (known.empty() ? "" : ", ") + std::string(each);
    return make_error("unknown predefined item \"" + std::string(name) + "\"; expected one of " + known);
}

// The index is not checked, so `item` must be one of the enum's own values. A separator has an
// empty text.
std::string_view predefined_item_text(PredefinedItem item) {
    constexpr std::array<std::string_view, 13> kTexts = {
        "Copy",         "Cut",      "Paste",    "Select All", "Undo", "Redo",  "",
        "Close Window", "Minimize", "Maximize", "Fullscreen", "Quit", "About",
    };
    return kTexts[static_cast<std::size_t>(item)];
}

std::optional<Accelerator> predefined_item_accelerator(PredefinedItem item) {
    // `more` adds further modifier bits to Control, as Redo does with Shift.
    auto control = [](std::string key, unsigned more = 0) {
        return Accelerator{Accelerator::Control | more, std::move(key)};
    };
    switch (item) {
    case PredefinedItem::Copy:
        return control("c");
    case PredefinedItem::Cut:
        return control("x");
    case PredefinedItem::Paste:
        return control("v");
    case PredefinedItem::SelectAll:
        return control("a");
    case PredefinedItem::Undo:
        return control("z");
    case PredefinedItem::Redo:
        return control("z", Accelerator::Shift);
    case PredefinedItem::CloseWindow:
        return control("w");
    case PredefinedItem::Quit:
        return control("q");
    case PredefinedItem::Fullscreen:
        return Accelerator{0, "F11"};
    // The separator, minimize, maximize and about items have no shortcut.
    default:
        return std::nullopt;
    }
}

} // namespace kovel::shell
