/*
 * Exercises three text-producing steps of the notification service without showing a notification:
 * decoding the options JSON, building the toast XML and preparing the body for a desktop
 * notification server. Decoding yields either the filled options or an error whose message is
 * compared word for word. The two output steps are plain functions from strings to a string, so
 * each case stands alone and no state passes between tests.
 */
#include "services/notification/notification.hpp"
#include "services/notification/notification_linux.hpp"

#include <gtest/gtest.h>

namespace kovel::services::notification {
namespace {

TEST(NotificationOptions, TitleFallsBackToTheProductNameAndUnknownMembersAreIgnored) {
    // Only a body is given, so the second argument supplies the title; the array under an unknown
    // member must not cause a type error.
    auto plain = decode_options({{"body", "x"}, {"unknown", {1, 2}}}, "Kovel Connect");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title, "Kovel Connect");
    EXPECT_EQ(plain->body, "x");
    // A negative id, an empty attachment list and a null icon all decode, and the absent body
    // becomes an empty string rather than an error.
    auto full = decode_options({{"title", "Hi"},
                                {"id", -5},
                                {"inboxLines", {"a", "b"}},
                                {"extra", {{"k", 1}}},
                                {"silent", true},
                                {"attachments", nlohmann::json::array()},
                                {"icon", nullptr}},
                               "Kovel Connect");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, "Hi");
    EXPECT_EQ(full->body, "");
}

TEST(NotificationOptions, MembersOfTheWrongTypeAreRefused) {
    struct Case {
        nlohmann::json options;
        std::string message;
    };
    // 4294967296 is 2^32, which no 32-bit integer can hold, so it is refused rather than cut down
    // to 0. In `inboxLines` the message is about the bad element, not the list.
    for (const auto& c : std::vector<Case>{
             {{{"title", 5}}, "invalid type: integer `5`, expected a string"},
             {{{"silent", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
             {{{"id", 4294967296}}, "integer `4294967296` is out of range"},
             {{{"inboxLines", {"a", 1}}}, "invalid type: integer `1`, expected a string"},
             {{{"extra", "x"}}, "invalid type: string \"x\", expected a map"},
             {"text", "invalid type: string \"text\", expected struct NotificationData"},
         }) {
        auto decoded = decode_options(c.options, "Kovel Connect");
        // Stops here if decoding succeeded, because the next line reads the error.
        ASSERT_FALSE(decoded) << c.options;
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

TEST(ToastXml, EscapesTextWithTheDefaultSoundInTheTemplateOfTheWindowsVersion) {
    // The title goes into text 1 and the body into text 3, while text 2 stays empty. Each is
    // escaped on its own, so the quotes and angle brackets cannot end an element.
    std::string xml = toast_xml({"<b>Tom & \"Jerry\"", "it's 1 < 2"});
    EXPECT_EQ(xml, "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
                   "<text id=\"1\">&lt;b&gt;Tom &amp; &quot;Jerry&quot;</text><text id=\"2\"></text>"
                   "<text id=\"3\">it&apos;s 1 &lt; 2</text></binding></visual>"
                   "<audio src=\"ms-winsoundevent:Notification.Default\" /></toast>");
    // The older layout differs in the template name alone; the three text slots and the sound stay
    // as they were.
    EXPECT_EQ(toast_xml({"T", "B"}, ToastLayout::Windows8),
              "<toast duration=\"short\"><visual><binding template=\"ToastText04\"><text id=\"1\">T</text>"
              "<text id=\"2\"></text><text id=\"3\">B</text></binding></visual>"
              "<audio src=\"ms-winsoundevent:Notification.Default\" /></toast>");
}

// A body goes to a server that reads markup escaped, so that the page's text is shown as written.
TEST(DesktopBody, IsEscapedForServersThatReadMarkupAndLeftAloneForOthers) {
    struct Case {
        std::string body;
        bool markup;
        std::string sent;
    };
    // Text that already looks escaped is escaped again: `&amp;` becomes `&amp;amp;`, so the reader
    // sees the characters that were typed. UTF-8 bytes pass through unchanged, and without markup
    // support nothing is replaced.
    for (const auto& c : std::vector<Case>{
             {"<b>bold</b> & <i>it</i>", true, "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;i&gt;it&lt;/i&gt;"},
             {"<a href=\"https://x.example/\">go</a><img src='y.png'/>", true,
              "&lt;a href=&quot;https://x.example/&quot;&gt;go&lt;/a&gt;&lt;img src=&apos;y.png&apos;/&gt;"},
             {"already &amp; escaped", true, "already &amp;amp; escaped"},
             {"caf\xc3\xa9 \xe2\x9c\x93", true, "caf\xc3\xa9 \xe2\x9c\x93"},
             {"", true, ""},
             {"<b>bold</b> & more", false, "<b>bold</b> & more"},
         }) {
        EXPECT_EQ(desktop_body(c.body, c.markup), c.sent) << c.body;
    }
}

} // namespace
} // namespace kovel::services::notification
