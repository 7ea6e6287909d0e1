/*
 * Drives the tray service through its commands and checks what a fake tray was told to show. A
 * "new" command reaches the factory given to make_service, which files a ShownIcon in shown_ and
 * returns a FakeTrayIcon that writes every later change into that same record. Tests read the
 * records for what is displayed, and the scripts run in the window for what reaches the page.
 * Menus come from a second service initialised on the same application, so a resource id from one
 * service can be passed to the other. A second fixture makes the service without a factory and
 * checks the refusal.
 */
#include "services/image/image_resource.hpp"
#include "services/menu/menu_service.hpp"
#include "services/tray/tray.hpp"
#include "shell/app.hpp"
#include "tests/unit/services/service_harness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kovel::shell {
namespace {

using nlohmann::json;
using services::image::ImageResource;
using services::tray::TrayClick;
using services::tray::TrayClickSink;
using services::tray::TrayIcon;

// What the platform was asked to show, icon by icon.
struct ShownIcon {
    std::string id;
    // Kept so that a test can play the platform's part and report a click itself.
    TrayClickSink on_click;
    std::shared_ptr<const MenuIcon> icon;
    std::string tooltip;
    std::string title;
    bool visible = true;
    bool menu_on_left_click = false;
    std::optional<LiveMenu> menu;
    // Set by the destructor of FakeTrayIcon, so it tells that the service let go of the icon, not
    // merely that it hid it.
    bool removed = false;
};

// Writes each setter's value into a record it shares with the test. The record outlives the icon,
// so a test can still look at it after the service has destroyed the icon.
class FakeTrayIcon final : public TrayIcon {
public:
    explicit FakeTrayIcon(std::shared_ptr<ShownIcon> shown) : shown_(std::move(shown)) {}
    ~FakeTrayIcon() override { shown_->removed = true; }
    FakeTrayIcon(const FakeTrayIcon&) = delete;
    FakeTrayIcon& operator=(const FakeTrayIcon&) = delete;

    void set_icon(std::shared_ptr<const MenuIcon> icon) override { shown_->icon = std::move(icon); }
    void set_tooltip(const std::string& tooltip) override { shown_->tooltip = tooltip; }
    void set_title(const std::string& title) override { shown_->title = title; }
    void set_visible(bool visible) override { shown_->visible = visible; }
    void set_menu(std::optional<LiveMenu> menu) override { shown_->menu = std::move(menu); }
    void set_menu_on_left_click(bool on_left) override { shown_->menu_on_left_click = on_left; }

private:
    std::shared_ptr<ShownIcon> shown_;
};

// The tray service on a fake tray, beside a menu service for the menus it shows.
class TrayTest : public RunningAppTest {
protected:
    // The base must go first: it creates app_ and runs the start, and both services are
    // initialised with the handle of that application.
    void SetUp() override {
        RunningAppTest::SetUp();
        ASSERT_TRUE(service_->init(app_->handle(), nullptr));
        ASSERT_TRUE(menus_->init(app_->handle(), nullptr));
    }

    using RunningAppTest::call;
    // Short form for the tray service. Declaring it hides the base's call, which the
    // using-declaration above brings back for commands to the menu service.
    json call(const std::string& command, json args) { return call(*service_, command, std::move(args)); }

    // Adds a picture of one pixel, its four bytes being 1, 2, 3, 4, straight to the resources of
    // "main" and returns its id.
    std::uint32_t image() {
        return app_->handle().resources("main")->add(
            std::make_shared<ImageResource>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));
    }
    // A refused command answers with an object that has no "rid", so at() throws and the test
    // fails here instead of going on with a bad id.
    std::uint32_t menu(json options) {
        return call(*menus_, "new", {{"kind", "Menu"}, {"options", std::move(options)}}).at("rid");
    }
    // Joins all scripts of the first window in order, so a length taken earlier serves as an
    // offset to where newer scripts begin.
    std::string scripts() {
        std::string all;
        for (const auto& script : platform_->windows.at(0)->scripts)
            all += script;
        return all;
    }

    // In order of creation: shown_[0] belongs to the first icon the factory made. A "new" refused
    // before the factory is called adds nothing.
    std::vector<std::shared_ptr<ShownIcon>> shown_;
    std::unique_ptr<Service> service_ = services::tray::make_service(
        [this](const std::string& id, TrayClickSink on_click) -> std::unique_ptr<TrayIcon> {
            auto shown = std::make_shared<ShownIcon>();
            shown->id = id;
            shown->on_click = std::move(on_click);
            shown_.push_back(shown);
            return std::make_unique<FakeTrayIcon>(shown_.back());
        });
    std::unique_ptr<Service> menus_ = services::menu::make_service();
};

TEST_F(TrayTest, NewShowsTheIconAsDescribedAndTheSettersChangeIt) {
    const auto picture = image();
    const auto items = menu({{"items", {{{"kind", "MenuItem"}, {"id", "show"}, {"text", "&Show"}}}}});
    auto made = call("new", {{"options",
                              {{"id", "main-tray"},
                               {"icon", picture},
                               {"menu", items},
                               {"tooltip", "Kovel"},
                               {"title", "Kovel Connect"},
                               {"menuOnLeftClick", false}}}});
    // value() gives "" when the answer is an error object, so a refusal fails this check and is
    // printed.
    ASSERT_EQ(made.value("id", ""), "main-tray") << made;
    ASSERT_EQ(shown_.size(), 1u);
    // Refers to the live record, so the checks after the setters below see their changes without
    // fetching it again.
    const ShownIcon& shown = *shown_[0];
    EXPECT_EQ(shown.id, "main-tray");
    ASSERT_TRUE(shown.icon);
    EXPECT_EQ(shown.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(shown.tooltip, "Kovel");
    EXPECT_EQ(shown.title, "Kovel Connect");
    EXPECT_FALSE(shown.menu_on_left_click);
    ASSERT_TRUE(shown.menu);
    const MenuEntry copy = shown.menu->copy();
    ASSERT_EQ(copy.items.size(), 1u);
    EXPECT_EQ(copy.items[0].text, "&Show");

    // The menu is copied afresh: an item added later is in the next copy.
    EXPECT_EQ(
        call(*menus_, "append", {{"rid", items}, {"items", {{{"kind", "MenuItem"}, {"text", "Quit"}}}}}),
        json());
    EXPECT_EQ(shown.menu->copy().items.size(), 2u);

    const auto rid = made.at("rid");
    EXPECT_EQ(call("set_tooltip", {{"rid", rid}, {"tooltip", "Two new messages"}}), json());
    // A null title clears it, which the icon receives as an empty string.
    EXPECT_EQ(call("set_title", {{"rid", rid}, {"title", nullptr}}), json());
    EXPECT_EQ(call("set_visible", {{"rid", rid}, {"visible", false}}), json());
    EXPECT_EQ(call("set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", true}}), json());
    EXPECT_EQ(call("set_icon", {{"rid", rid}, {"icon", nullptr}}), json());
    EXPECT_EQ(call("set_menu", {{"rid", rid}, {"menu", nullptr}}), json());
    // This command and the next are only checked to answer null; the fake icon has no setter that
    // would record them.
    EXPECT_EQ(call("set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}), json());
    EXPECT_EQ(call("set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}}), json());
    EXPECT_EQ(shown.tooltip, "Two new messages");
    EXPECT_EQ(shown.title, "");
    EXPECT_FALSE(shown.visible);
    EXPECT_TRUE(shown.menu_on_left_click);
    EXPECT_FALSE(shown.icon);
    EXPECT_FALSE(shown.menu);
}

TEST_F(TrayTest, IdsFindIconsAndRemovingOneTakesItOutOfTheTray) {
    auto drawn = call("new", {{"options", nullptr}});
    // rfind with position 0 matches only at the start, so this checks the prefix of an id the
    // service chose itself.
    ASSERT_EQ(drawn.at("id").get<std::string>().rfind("tray-", 0), 0u) << drawn;
    auto named = call("new", {{"options", {{"id", "mail"}}}});
    EXPECT_EQ(call("get_by_id", {{"id", "mail"}}), named);
    EXPECT_EQ(call("get_by_id", {{"id", "nothing"}}), json());

    EXPECT_NE(call("new", {{"options", {{"id", "mail"}}}}).value("error", "").find("already exists"),
              std::string::npos);
    // The refused duplicate never reached the factory: still only the unnamed icon and "mail".
    EXPECT_EQ(shown_.size(), 2u);

    EXPECT_EQ(call("remove_by_id", {{"id", "mail"}}), json());
    EXPECT_TRUE(shown_[1]->removed);
    EXPECT_FALSE(shown_[0]->removed);
    EXPECT_EQ(call("get_by_id", {{"id", "mail"}}), json());
    // Success would answer null, on which value() throws, so a second removal that wrongly
    // succeeded fails the test too.
    EXPECT_NE(call("remove_by_id", {{"id", "mail"}}).value("error", "").find("no tray icon has the id"),
              std::string::npos);
    // The id is free again.
    EXPECT_EQ(call("new", {{"options", {{"id", "mail"}}}}).value("id", ""), "mail");
}

TEST_F(TrayTest, BadInputIsRefusedWithoutMakingAnything) {
    const auto picture = image();
    const auto items = menu(json::object());
    const auto submenu =
        call(*menus_, "new", {{"kind", "Submenu"}, {"options", {{"text", "More"}}}}).at("rid");
    const auto tray = call("new", {{"options", {{"id", "t"}}}}).at("rid");
    // Counted after the picture, menu, submenu and tray above exist, so any growth comes from a
    // refused command.
    const std::size_t resources = app_->handle().resources("main")->size();
    // Command, arguments and a part of the expected message. Many cases pass the id of a real
    // resource of the wrong kind, such as a menu as icon or a picture as tray.
    const std::vector<std::tuple<std::string, json, std::string>> refused = {
        {"new", {{"options", {{"icon", items}}}}, "An icon must be an image resource"},
        {"new", {{"options", {{"menu", picture}}}}, "It is not a menu or menu item"},
        {"new", {{"options", {{"menu", submenu}}}}, "is a submenu, but this command needs a menu"},
        {"new", {{"options", {{"tooltip", 5}}}}, "tooltip"},
        {"new", {{"options", {{"menuOnLeftClick", "yes"}}}}, "expected a boolean"},
        {"new", {{"options", "tray"}}, "expected an object"},
        {"set_icon", {{"rid", picture}, {"icon", picture}}, "It is not a tray icon"},
        {"set_icon", {{"rid", tray}, {"icon", tray}}, "An icon must be an image resource"},
        {"set_menu", {{"rid", tray}, {"menu", 999}}, "menu"},
        {"set_menu", {{"rid", items}, {"menu", items}}, "It is not a tray icon"},
        {"set_visible", {{"rid", tray}, {"visible", "no"}}, "visible"},
        {"set_tooltip", {{"rid", 999}, {"tooltip", "x"}}, "It is not a tray icon"},
        {"set_temp_dir_path", {{"rid", items}, {"path", "/tmp"}}, "It is not a tray icon"},
    };
    for (const auto& [command, args, message] : refused) {
        auto answer = call(command, args);
        // Must stop the test on failure: without an "error" entry the next line would find no
        // string to read and throw.
        ASSERT_TRUE(answer.contains("error")) << command << " " << args << " answered " << answer;
        EXPECT_NE(answer["error"].get<std::string>().find(message), std::string::npos) << answer;
    }
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_EQ(app_->handle().resources("main")->size(), resources);
}

TEST_F(TrayTest, ClicksAndMenuActivationsReachThePage) {
    ASSERT_TRUE(app_->handle().events().listen("main", "kovel://tray-event", {}, 71));
    ASSERT_TRUE(app_->handle().events().listen("main", "kovel://menu-event", {}, 72));
    const auto items = menu({{"items", {{{"kind", "Check"}, {"id", "mute"}, {"text", "Mute"}}}}});
    // The handler stands beside "options", not inside it. Its number 56 returns below in the name
    // of the page's callback, _56.
    call("new", {{"options", {{"id", "t"}, {"menu", items}}}, {"handler", "__CHANNEL__:56"}});
    ASSERT_EQ(shown_.size(), 1u);

    const std::size_t before_click = scripts().size();
    // The click does not go through call(), which would run the posted UI tasks itself, so they
    // are run by hand on the next line.
    shown_[0]->on_click({TrayClick::Kind::DoubleClick, TrayClick::Button::Left, {12, 34}});
    platform_->run_posted_tasks();
    const std::string after_click = scripts();
    EXPECT_NE(after_click.find("kovel://tray-event"), std::string::npos) << after_click;
    EXPECT_NE(after_click.find(R"("kind":"double_click")"), std::string::npos) << after_click;
    // Compared as serialised text, so the coordinates must be written as integers: 12.0 would not
    // match.
    EXPECT_NE(after_click.find(R"("position":{"x":12,"y":34})"), std::string::npos) << after_click;
    // The click reaches the channel's own callback, the function the page registered as _56.
    EXPECT_NE(after_click.find("window['_56']", before_click), std::string::npos)
        << after_click.substr(before_click);

    // The tray's menu acts as the page's menu does anywhere: the check item flips and its id is sent.
    const MenuEntry copy = shown_[0]->menu->copy();
    // Activation takes the entry's key from a copy of the menu, not its id "mute".
    shown_[0]->menu->activate(copy.items.at(0).key);
    platform_->run_posted_tasks();
    // Only what was added after the click. If after_click holds 500 characters, the search starts
    // at the 501st, so the click's scripts cannot satisfy these checks.
    const std::string after_item = scripts().substr(after_click.size());
    EXPECT_NE(after_item.find("kovel://menu-event"), std::string::npos) << after_item;
    EXPECT_NE(after_item.find("\"mute\""), std::string::npos) << after_item;
    // Needs a new copy, since the one taken above is a separate value from before the activation.
    EXPECT_TRUE(shown_[0]->menu->copy().items.at(0).checked);
}

// A desktop where the program cannot show tray icons gives no factory: `new` says so and makes nothing.
class TraylessDesktopTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        // Initialisation succeeds even without a factory; the refusal comes only with "new".
        ASSERT_TRUE(service_->init(app_->handle(), nullptr));
    }
    std::unique_ptr<Service> service_ = services::tray::make_service({});
};

TEST_F(TraylessDesktopTest, NewIsRefusedWithTheReason) {
    const std::size_t resources = app_->handle().resources("main")->size();
    auto answer = call(*service_, "new", {{"options", {{"id", "t"}}}});
    // Compares the whole answer, so the message must match exactly, unlike the fragments looked
    // for in the tests above.
    EXPECT_EQ(answer, (json{{"error", "tray icons are not available on this desktop"}})) << answer;
    EXPECT_EQ(app_->handle().resources("main")->size(), resources);
}

} // namespace
} // namespace kovel::shell
