/*
 * Checks the type guessed from the first bytes of some content: HTML by its opening tag, binary
 * formats by their signature, and no value when nothing fits.
 */
#include "common/mime_sniff.hpp"

#include <gtest/gtest.h>
#include <string>

namespace kovel {
namespace {

std::optional<std::string_view> sniff(std::string_view text) {
    // Passes the length along with the pointer, so zero bytes inside the text do not end it.
    return sniff_mime_type({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

TEST(MimeSniff, RecognisesHtmlTagsAfterWhitespaceWithoutRegardToCase) {
    // Leading whitespace is skipped and case ignored, and a tag followed by attributes counts as
    // well.
    for (std::string_view html : {"<!DOCTYPE html>", "<!doctype HTML >", " \t\r\n\f<html>", "<P>x", "<b c>",
                                  "<!-- note -->", "<br>", "<Script src=x>", "<h1>Title"})
        EXPECT_EQ(sniff(html), "text/html") << html;
    // A tag name must end at a space or ">": these only begin like one.
    for (std::string_view other : {"<bx>", "<pre>", "<a", "<html", "{\"version\":3}", "body {}", "", "hello"})
        EXPECT_EQ(sniff(other), std::nullopt) << other;
}

TEST(MimeSniff, RecognisesBinarySignatures) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes, type;
    };
    // The sv suffix keeps the zero bytes; as a plain C string the icon case would be empty.
    for (auto [bytes, type] :
         {Case{"\x89PNG\r\n\x1a\n\0\0"sv, "image/png"}, Case{"\0\0\1\0\3\0"sv, "image/vnd.microsoft.icon"},
          Case{"GIF89a.."sv, "image/gif"}, Case{"\xff\xd8\xff\xe0"sv, "image/jpeg"},
          Case{"RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"}, Case{"%PDF-1.7"sv, "application/pdf"},
          Case{"PK\x03\x04rest"sv, "application/zip"}, Case{"wOF2...."sv, "font/woff2"}})
        EXPECT_EQ(sniff(bytes), type);
    EXPECT_EQ(sniff("\x89PNG\r\n"sv), std::nullopt); // too short for the signature
}

} // namespace
} // namespace kovel
