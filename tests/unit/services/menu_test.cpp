/*
 * Checks menus from the accelerator text up to what a window shows. The first tests call
 * parse_accelerator directly; the rest send JSON commands to the menu service in an application on
 * the fake platform. Menus and items are resources of the "main" window, and commands pass them
 * around by resource id (`rid`). Once a menu is set on a window or popped up, the tests read the
 * MenuEntry tree that the fake window received, and activations travel back from that window
 * through posted tasks to the page.
 */
#include "services/image/image_resource.hpp"
#include "services/menu/menu_service.hpp"
#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/services/service_harness.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kovel::shell {
namespace {

using services::image::ImageResource;

using nlohmann::json;

TEST(Accelerator, ParsesModifiersAndKeysInAnyCase) {
    // CmdOrCtrl means Control here while Cmd alone means Super. Keys come out under their X names,
    // such as "Return" for Enter, and letters in lower case. In "Ctrl++" the second plus is the
    // key itself, and spaces around the pieces are ignored.
    const std::vector<std::pair<std::string, Accelerator>> cases = {
        {"CmdOrCtrl+Shift+S", {Accelerator::Control | Accelerator::Shift, "s"}},
        {"CommandOrControl+Q", {Accelerator::Control, "q"}},
        {"ctrl+alt+delete", {Accelerator::Control | Accelerator::Alt, "Delete"}},
        {"Super+Space", {Accelerator::Super, "space"}},
        {"Cmd+,", {Accelerator::Super, "comma"}},
        {"Option+F12", {Accelerator::Alt, "F12"}},
        {"Ctrl++", {Accelerator::Control, "plus"}},
        {"Ctrl + Shift + 5", {Accelerator::Control | Accelerator::Shift, "5"}},
        {"F1", {0, "F1"}},
        {"Shift+PageDown", {Accelerator::Shift, "Page_Down"}},
        {"Meta+ArrowUp", {Accelerator::Super, "Up"}},
        {"Ctrl+Enter", {Accelerator::Control, "Return"}},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = parse_accelerator(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(Accelerator, RefusesWhatDoesNotParseAndSaysWhy) {
    // "CmdOrCtrl+Ctrl+S" repeats a modifier because both names stand for Control. The key must
    // come last: in "S+Ctrl" the piece after S counts as a second key, although it names a
    // modifier.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\" has an empty piece"},
        {"Ctrl+", "has an empty piece"},
        {"Ctrl+Shift", "has no key"},
        {"Ctrl+Ctrl+S", "names a modifier twice"},
        {"CmdOrCtrl+Ctrl+S", "names a modifier twice"},
        {"Ctrl+S+T", "has more than one key"},
        {"S+Ctrl", "has more than one key"},
        {"Ctrl+Hyper", "has an unknown key \"Hyper\""},
        {"F25", "has an unknown key"},
        {"F0", "has an unknown key"},
        {"Ctrl+é", "has an unknown key"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error().message.find(message), std::string::npos)
            << text << ": " << parsed.error().message;
        // rfind with position 0 tests for a prefix: the message has to start by quoting the text
        // as the user wrote it.
        EXPECT_EQ(parsed.error().message.rfind("the accelerator \"" + text + "\"", 0), 0u);
    }
}

// The menu service in a running application on the fake platform.
class MenuTest : public RunningAppTest {
protected:
    // The base class has to run first, because init needs the handle of its application.
    void SetUp() override {
        RunningAppTest::SetUp();
        ASSERT_TRUE(service_->init(app_->handle(), nullptr));
    }

    // Binds the base class's call to the menu service. The answer is the command's bare result,
    // null when it has none, or an object with an `error` text.
    json call(const std::string& command, json args) {
        return RunningAppTest::call(*service_, command, std::move(args));
    }

    // Returns the new item's resource id. A refused description fails the test but does not stop
    // it, and the id is then 0.
    std::uint32_t make(const std::string& kind, json options = json::object()) {
        auto made = call("new", {{"kind", kind}, {"options", std::move(options)}});
        EXPECT_TRUE(made.contains("rid")) << made;
        return made.value("rid", 0u);
    }

    // Lists the direct items in menu order; the contents of submenus are not included.
    std::vector<std::string> ids(std::uint32_t menu) {
        std::vector<std::string> out;
        for (const auto& item : call("items", {{"rid", menu}}))
            out.push_back(item.at("id"));
        return out;
    }

    // Lets a test see whether a command made or left behind resources.
    std::size_t resource_count() { return app_->handle().resources("main")->size(); }
    testing::FakeWindow& window() { return *platform_->windows.at(0); }

    std::unique_ptr<Service> service_ = services::menu::make_service();
};

TEST_F(MenuTest, NewBuildsTheWholeTreeWithDefaultsAndDrawnIds) {
    auto menu = call(
        "new",
        {{"kind", "Menu"},
         {"options",
          {{"id", "main-menu"},
           {"items",
            {{{"kind", "Submenu"},
              {"text", "&File"},
              {"items",
               {{{"kind", "MenuItem"}, {"id", "open"}, {"text", "&Open"}, {"accelerator", "CmdOrCtrl+O"}},
                {{"kind", "Predefined"}, {"item", "separator"}},
                {{"kind", "Predefined"}, {"item", "quit"}}}}},
             {{"kind", "Check"}, {"id", "dark"}, {"text", "Dark"}, {"checked", true}},
             {{"kind", "MenuItem"}, {"text", "No id"}, {"enabled", false}}}}}}});
    ASSERT_EQ(menu.at("kind"), "Menu") << menu;
    EXPECT_EQ(menu.at("id"), "main-menu");
    EXPECT_EQ(resource_count(), 7u); // the menu, a submenu, and five items

    auto top = call("items", {{"rid", menu["rid"]}});
    ASSERT_EQ(top.size(), 3u) << top;
    EXPECT_EQ(top[0]["kind"], "Submenu");
    EXPECT_EQ(top[1]["id"], "dark");
    // An item described without an id gets a generated one, of which only the prefix is fixed.
    EXPECT_EQ(top[2]["id"].get<std::string>().rfind("menu-item-", 0), 0u) << top[2];
    EXPECT_EQ(call("is_checked", {{"rid", top[1]["rid"]}}), true);
    EXPECT_EQ(call("is_enabled", {{"rid", top[2]["rid"]}}), false);
    // The text comes back as the page gave it, with the mnemonic mark still in place.
    EXPECT_EQ(call("text", {{"rid", top[0]["rid"]}}), "&File");

    // Lookup by id reaches into submenus; a predefined item has its usual text.
    auto open = call("get", {{"rid", menu["rid"]}, {"id", "open"}});
    ASSERT_EQ(open.at("kind"), "MenuItem") << open;
    EXPECT_EQ(call("text", {{"rid", open["rid"]}}), "&Open");
    auto file_items = call("items", {{"rid", top[0]["rid"]}});
    EXPECT_EQ(call("text", {{"rid", file_items[2]["rid"]}}), "Quit");
    // An unknown id is answered with null and not with an error.
    EXPECT_EQ(call("get", {{"rid", menu["rid"]}, {"id", "missing"}}), json());
}

TEST_F(MenuTest, BadDescriptionsAreClearErrorsAndLeaveNothingBehind) {
    // A valid resource that is no menu item, for the case that puts it into a menu. `item` serves
    // the other way round, as a resource that is no image.
    auto image = app_->handle().resources("main")->add(
        std::make_shared<ImageResource>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));
    auto item = make("MenuItem");
    // Counted after the image and the item exist, so the comparison in the loop shows only what a
    // failed `new` left behind.
    const std::size_t before = resource_count();
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"kind", "Slider"}}, "unknown menu item kind \"Slider\""},
        {{{"kind", "MenuItem"}, {"options", {{"text", 5}}}}, "`text`: "},
        {{{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Nope"}}}}, "has an unknown key \"Nope\""},
        {{{"kind", "MenuItem"}, {"options", {{"checked", true}}}}, "a normal item has no check mark"},
        {{{"kind", "Check"}, {"options", {{"items", json::array()}}}}, "a check item has no items"},
        {{{"kind", "Icon"}, {"options", {{"icon", item}}}}, "An icon must be an image resource."},
        {{{"kind", "Icon"}, {"options", {{"icon", 999}}}}, "The resource id 999 is invalid."},
        {{{"kind", "Predefined"}}, "a predefined item needs an `item`"},
        {{{"kind", "Predefined"}, {"options", {{"item", "explode"}}}}, "unknown predefined item \"explode\""},
        {{{"kind", "Menu"}, {"options", {{"items", {image}}}}}, "It is not a menu or menu item."},
        {{{"kind", "Menu"}, {"options", {{"items", {"text"}}}}},
         "an item must be a resource id or an object"},
        {{{"kind", "Menu"}, {"options", {{"items", {{{"kind", "Menu"}}}}}}}, "use a submenu"},
        // A good item before a bad one is not made either.
        {{{"kind", "Menu"},
          {"options", {{"items", {{{"kind", "MenuItem"}}, {{"kind", "Check"}, {"accelerator", "Ctrl"}}}}}}},
         "has no key"},
    };
    for (const auto& [args, message] : cases) {
        auto answer = call("new", args);
        ASSERT_TRUE(answer.contains("error")) << args << " -> " << answer;
        EXPECT_NE(answer["error"].get<std::string>().find(message), std::string::npos) << answer;
        EXPECT_EQ(resource_count(), before) << args;
    }
}

TEST_F(MenuTest, ItemTreeOperationsKeepOrderAndRefuseWhatCannotBe) {
    auto menu = make("Menu");
    auto a = make("MenuItem", {{"id", "a"}});
    auto b = make("MenuItem", {{"id", "b"}});
    auto c = make("MenuItem", {{"id", "c"}});
    auto sub = make("Submenu", {{"id", "sub"}});

    EXPECT_EQ(call("append", {{"rid", menu}, {"items", {a, b}}}), json());
    // `items` takes a single item as well as a list, and an entry may be an existing resource id
    // or a description of a new item.
    EXPECT_EQ(call("prepend", {{"rid", menu}, {"items", c}}), json());
    // Position 1 counts from zero: c, a, b becomes c, sub, a, b.
    EXPECT_EQ(call("insert", {{"rid", menu}, {"items", {sub}}, {"position", 1}}), json());
    EXPECT_EQ(call("append", {{"rid", menu}, {"items", {{{"kind", "Check"}, {"id", "new"}}}}}), json());
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"c", "sub", "a", "b", "new"}));

    EXPECT_EQ(call("remove", {{"rid", menu}, {"item", a}}), json());
    EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 0}}).at("id"), "c");
    // Removing past the end answers null, whereas inserting past the end is refused below.
    EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 9}}), json());
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"sub", "b", "new"}));

    // A removed item lives on as a resource and can go back in.
    EXPECT_EQ(call("insert", {{"rid", menu}, {"items", a}, {"position", 3}}), json());
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"sub", "b", "new", "a"}));

    // With `inner` inside `sub`, putting `sub` into `inner` would close a loop, which the refusals
    // below must catch at one remove as well as directly.
    auto inner = make("Submenu");
    EXPECT_EQ(call("append", {{"rid", sub}, {"items", inner}}), json());
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"rid", menu}, {"items", a}, {"position", 5}}, "position 5 is past the end of the menu's 4 items"},
        {{{"rid", inner}, {"items", sub}, {"position", 0}}, "cannot hold itself"},
        {{{"rid", sub}, {"items", sub}, {"position", 0}}, "cannot hold itself"},
        {{{"rid", sub}, {"items", menu}, {"position", 0}}, "use a submenu"},
        {{{"rid", a}, {"items", b}, {"position", 0}},
         "is a normal item, but this command needs a menu or a submenu"},
        {{{"rid", menu}, {"items", 4242}, {"position", 0}}, "The resource id 4242 is invalid."},
    };
    for (const auto& [args, message] : refused) {
        auto answer = call("insert", args);
        ASSERT_TRUE(answer.contains("error")) << args;
        EXPECT_NE(answer["error"].get<std::string>().find(message), std::string::npos) << answer;
    }
    // A refused insert leaves the order as it was.
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"sub", "b", "new", "a"}));
    // c left the menu through remove_at above. It is still a resource, but removing it from a menu
    // that does not hold it is an error.
    EXPECT_NE(call("remove", {{"rid", menu}, {"item", c}}).value("error", ""), "");
}

// Counts the entries below `entry`, without `entry` itself. A submenu shown in two places counts
// twice, which is what drawing it costs.
std::size_t count_entries(const MenuEntry& entry, std::size_t levels = 0) {
    std::size_t count = 0;
    for (const auto& item : entry.items)
        count += 1 + count_entries(item, levels + 1);
    return count;
}

// Gives 0 for an entry without items and 1 for a menu of plain items.
std::size_t depth_of(const MenuEntry& entry) {
    std::size_t deepest = 0;
    for (const auto& item : entry.items)
        deepest = std::max(deepest, 1 + depth_of(item));
    return deepest;
}

// Pages can nest and share submenus at will; lookups and drawing stay bounded all the same.
TEST_F(MenuTest, DeepAndSharedSubmenusStayBounded) {
    json nested = {{"kind", "MenuItem"}};
    // Wraps the item in 17 submenus, which takes a single description past its limit of 16 levels.
    for (int level = 0; level < 17; ++level)
        nested = {{"kind", "Submenu"}, {"items", {nested}}};
    EXPECT_NE(call("new", {{"kind", "Menu"}, {"options", {{"items", {nested}}}}})
                  .value("error", "")
                  .find("nest more than 16 levels deep"),
              std::string::npos);

    // A chain of a thousand submenus, then each submenu holding the one below twice over 40 levels:
    // 2^40 paths if drawn naively.
    auto bottom = make("MenuItem", {{"id", "bottom"}});
    auto chain = make("Submenu", {{"items", {bottom}}});
    // Each call names the submenu below by its resource id, so no single description is nested and
    // the limit above does not apply.
    for (int level = 0; level < 1000; ++level)
        chain = make("Submenu", {{"items", {chain}}});
    auto shared = chain;
    for (int level = 0; level < 40; ++level)
        shared = make("Submenu", {{"items", {shared, shared}}});
    auto menu = make("Menu", {{"items", {shared}}});
    // The item lies 1042 levels down: 40 doubled submenus, 1001 in the chain, then the item.
    // Lookup therefore cannot share the depth limit that drawing has.
    EXPECT_EQ(call("get", {{"rid", menu}, {"id", "bottom"}}).at("rid"), bottom);
    // `chain` lies inside `shared`, 40 levels down, so the check for loops has to look through the
    // whole tree and not just at the direct items.
    EXPECT_NE(
        call("append", {{"rid", chain}, {"items", shared}}).value("error", "").find("cannot hold itself"),
        std::string::npos);

    EXPECT_EQ(call("set_as_window_menu", {{"rid", menu}}), json());
    ASSERT_TRUE(window().menu);
    // Depth alone would not bound this menu. Its levels hold 1, 2, 4 and so on up to 32768 entries
    // at level 16, together 65535, so the number of entries needs a limit of its own.
    EXPECT_LE(count_entries(*window().menu), 10000u);
    // Exactly 16 shows that the limit on entries still lets one branch reach the full depth.
    EXPECT_EQ(depth_of(*window().menu), 16u);
}

TEST_F(MenuTest, ItemCommandsCheckTheItemKind) {
    auto normal = make("MenuItem", {{"text", "Plain"}});
    auto check = make("Check");
    auto icon_item = make("Icon");
    auto menu = make("Menu");
    auto image = app_->handle().resources("main")->add(
        std::make_shared<ImageResource>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));

    EXPECT_EQ(call("set_checked", {{"rid", check}, {"checked", true}}), json());
    EXPECT_EQ(call("is_checked", {{"rid", check}}), true);
    EXPECT_EQ(call("set_text", {{"rid", normal}, {"text", "Renamed"}}), json());
    EXPECT_EQ(call("text", {{"rid", normal}}), "Renamed");
    EXPECT_EQ(call("set_accelerator", {{"rid", normal}, {"accelerator", "Ctrl+R"}}), json());
    // Null is a valid value here, unlike the malformed "Ctrl+" in the refusals below.
    EXPECT_EQ(call("set_accelerator", {{"rid", normal}, {"accelerator", nullptr}}), json());
    EXPECT_EQ(call("set_icon", {{"rid", icon_item}, {"icon", image}}), json());

    // Two kinds of refusal appear: the item named by `rid` is of the wrong kind, or an argument
    // cannot be used. In the second set_icon case `check` is a valid resource id, but it names no
    // image, so the message points at `icon`.
    const std::vector<std::tuple<std::string, json, std::string>> refused = {
        {"set_checked",
         {{"rid", normal}, {"checked", true}},
         "is a normal item, but this command needs a check item"},
        {"is_checked", {{"rid", icon_item}}, "is an icon item, but this command needs a check item"},
        {"set_icon", {{"rid", normal}, {"icon", image}}, "needs an icon item"},
        {"set_icon", {{"rid", icon_item}, {"icon", check}}, "invalid args `icon` for command `set_icon`"},
        {"text", {{"rid", menu}}, "is a menu, but this command needs an item or a submenu"},
        {"set_accelerator", {{"rid", normal}, {"accelerator", "Ctrl+"}}, "invalid args `accelerator`"},
        {"set_accelerator", {{"rid", menu}, {"accelerator", "Ctrl+A"}}, "needs a normal, check or icon item"},
        {"set_as_window_menu", {{"rid", check}}, "is a check item, but this command needs a menu"},
        {"text", {{"rid", image}}, "It is not a menu or menu item."},
    };
    for (const auto& [command, args, message] : refused) {
        auto answer = call(command, args);
        ASSERT_TRUE(answer.contains("error")) << command << " " << args;
        EXPECT_NE(answer["error"].get<std::string>().find(message), std::string::npos) << answer;
    }
    // The check mark set at the start has survived the refused commands.
    EXPECT_EQ(call("is_checked", {{"rid", check}}), true);
}

TEST_F(MenuTest, WindowMenuFollowsChangesAndActivationsReachThePage) {
    // Registers the page as a listener, so that the activation produces a script for the event
    // besides the one for the channel in `handler`.
    ASSERT_TRUE(app_->handle().events().listen("main", "kovel://menu-event", {}, 77));
    auto menu =
        call("new", {{"kind", "Menu"},
                     {"options",
                      {{"items",
                        {{{"kind", "Submenu"},
                          {"text", "&View"},
                          {"items", {{{"kind", "Check"}, {"id", "dark"}, {"accelerator", "Ctrl+D"}}}}}}}}},
                     {"handler", "__CHANNEL__:55"}});
    EXPECT_EQ(call("set_as_window_menu", {{"rid", menu["rid"]}}), json());
    ASSERT_TRUE(window().menu);
    const MenuEntry& view = window().menu->items.at(0);
    EXPECT_EQ(view.text, "&View");
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0].kind, MenuEntry::Kind::Check);
    EXPECT_EQ(view.items[0].accelerator, (Accelerator{Accelerator::Control, "d"}));
    // An entry's key is the item's resource id, so it serves both to activate the item in the
    // window and as `rid` in commands. It is copied because `view` refers into a menu that a
    // redraw may replace.
    const std::uint32_t dark = view.items[0].key;

    // The user picks the item: it flips, and the page hears its id by event and by the channel.
    const std::size_t scripts_before = window().scripts.size();
    window().activate_menu_item(dark);
    // The fake platform holds posted tasks until told to run them, so this has to come before the
    // checks.
    platform_->run_posted_tasks();
    EXPECT_EQ(call("is_checked", {{"rid", dark}}), true);
    std::string scripts; // those sent since the activation
    for (std::size_t i = scripts_before; i < window().scripts.size(); ++i)
        scripts += window().scripts[i];
    EXPECT_NE(scripts.find("kovel://menu-event"), std::string::npos) << scripts;
    EXPECT_NE(scripts.find("\"dark\""), std::string::npos);
    // The activation reaches the channel's own callback, the function the page registered as _55.
    EXPECT_NE(scripts.find("window['_55']"), std::string::npos) << scripts;

    // A change to a shown menu redraws the bar.
    EXPECT_EQ(call("set_enabled", {{"rid", dark}, {"enabled", false}}), json());
    // Read again through window() rather than through `view`, to see the menu as redrawn.
    EXPECT_FALSE(window().menu->items.at(0).items.at(0).enabled);

    // Replacing the menu answers the one it replaces.
    auto other = make("Menu");
    // The first set_as_window_menu answered null because the window had no menu yet.
    EXPECT_EQ(call("set_as_window_menu", {{"rid", other}}).at("rid"), menu["rid"]);
    EXPECT_TRUE(window().menu->items.empty());
    EXPECT_NE(call("set_as_window_menu", {{"rid", other}, {"window", "nowhere"}}).value("error", ""), "");
}

TEST_F(MenuTest, PopupOpensAtThePositionOrThePointer) {
    auto menu = make("Menu", {{"items", {{{"kind", "MenuItem"}, {"id", "x"}}}}});
    EXPECT_EQ(call("popup", {{"rid", menu}, {"at", {{"x", 30}, {"y", 40}}}}), json());
    ASSERT_TRUE(window().popup);
    EXPECT_EQ(window().popup->items.size(), 1u);
    EXPECT_EQ(window().popup_position, (PhysicalPosition{30, 40}));
    // Without `at` the window receives no position, which stands for the pointer.
    EXPECT_EQ(call("popup", {{"rid", menu}}), json());
    EXPECT_EQ(window().popup_position, std::nullopt);

    // A position needs both coordinates, as an object and as whole numbers: the cases lack y, use
    // an array, and give x a fraction.
    for (const json& at : {json{{"x", 1}}, json{1, 2}, json{{"x", 1.5}, {"y", 2}}}) {
        auto answer = call("popup", {{"rid", menu}, {"at", at}});
        EXPECT_NE(answer.value("error", "").find("invalid args `at` for command `popup`"), std::string::npos)
            << answer;
    }
    EXPECT_EQ(call("popup", {{"rid", menu}, {"window", "nowhere"}}).value("error", ""), "window not found");
}

} // namespace
} // namespace kovel::shell
