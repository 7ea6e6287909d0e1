/*
 * Guesses a MIME type from how a body begins. HTML tags are tried first, after leading white
 * space, then a table of byte signatures that must match at offset 0. The first hit decides, so
 * the order of the table is the order of preference. The returned views point at string literals
 * and stay valid after the body is gone.
 */
#include "common/mime_sniff.hpp"

#include <array>
#include <cstdint>

namespace kovel {
namespace {

// A byte pattern with a mask: a body matches when (body[i] & mask[i]) == pattern[i] for every i.
// An empty mask means "compare exactly".
struct Signature {
    std::string_view pattern;
    std::string_view mask;
    std::string_view mime;
};

using namespace std::string_view_literals;

// The sv suffix keeps NUL bytes: "\0\0\1\0"sv is four bytes long, while a plain C string would end
// at once and leave an empty pattern, which matches every body. Where a mask byte is 0 the pattern
// byte must be 0 too, or the entry could never match.
constexpr std::array kBinarySignatures{
    Signature{"%PDF-"sv, {}, "application/pdf"},
    Signature{"%!PS-Adobe-"sv, {}, "application/postscript"},
    Signature{"GIF87a"sv, {}, "image/gif"},
    Signature{"GIF89a"sv, {}, "image/gif"},
    Signature{"\x89PNG\r\n\x1a\n"sv, {}, "image/png"},
    Signature{"\xff\xd8\xff"sv, {}, "image/jpeg"},
    Signature{"RIFF\0\0\0\0WEBPVP"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff\xff\xff"sv, "image/webp"},
    Signature{"\0\0\1\0"sv, {}, "image/vnd.microsoft.icon"},
    Signature{"\0\0\2\0"sv, {}, "image/vnd.microsoft.icon"},
    Signature{"BM"sv, {}, "image/bmp"},
    Signature{"RIFF\0\0\0\0WAVE"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "audio/wav"},
    Signature{"ID3"sv, {}, "audio/mpeg"},
    Signature{"OggS\0"sv, {}, "application/ogg"},
    Signature{"\0\0\0\0ftypmp4"sv, "\0\0\0\0\xff\xff\xff\xff\xff\xff\xff"sv, "video/mp4"},
    Signature{"\x1a\x45\xdf\xa3"sv, {}, "video/webm"},
    Signature{"wOFF"sv, {}, "font/woff"},
    Signature{"wOF2"sv, {}, "font/woff2"},
    Signature{"OTTO"sv, {}, "font/otf"},
    Signature{"\0\1\0\0"sv, {}, "font/ttf"},
    Signature{"\x1f\x8b\x08"sv, {}, "application/gzip"},
    Signature{"PK\x03\x04"sv, {}, "application/zip"},
    Signature{"Rar!\x1a\x07"sv, {}, "application/x-rar-compressed"},
};

// Tags that mark a body as HTML when they open it (after white space), matched without regard to case
// and followed by a space or ">".
constexpr std::array kHtmlTags{"<!DOCTYPE HTML"sv,
                               "<HTML"sv,
                               "<HEAD"sv,
                               "<SCRIPT"sv,
                               "<IFRAME"sv,
                               "<H1"sv,
                               "<DIV"sv,
                               "<FONT"sv,
                               "<TABLE"sv,
                               "<A"sv,
                               "<STYLE"sv,
                               "<TITLE"sv,
                               "<B"sv,
                               "<BODY"sv,
                               "<BR"sv,
                               "<P"sv,
                               "<!--"sv};

bool matches(std::span<const unsigned char> body, const Signature& signature) {
    // This test lets the loop index the body freely. A mask that is not empty must be as long as
    // its pattern, since both use the same index.
    if (body.size() < signature.pattern.size())
        return false;
    for (size_t i = 0; i < signature.pattern.size(); ++i) {
        auto mask = signature.mask.empty() ? 0xffu : static_cast<unsigned char>(signature.mask[i]);
        // Where char is signed, '\x89' is -119. The cast turns it back into 137, the value the
        // body's byte has.
        if ((body[i] & mask) != static_cast<unsigned char>(signature.pattern[i]))
            return false;
    }
    return true;
}

bool is_html_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Changes ASCII letters only, whatever the locale. The tags in kHtmlTags must be upper case,
// because only the body's side is converted.
unsigned char to_upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

bool opens_with_html_tag(std::span<const unsigned char> body) {
    size_t start = 0;
    while (start < body.size() && is_html_space(body[start]))
        ++start;
    auto rest = body.subspan(start);
    for (auto tag : kHtmlTags) {
        // The byte after the tag is read below, so one more byte than the tag is needed: a body of
        // just "<B" is not recognised.
        if (rest.size() <= tag.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < tag.size() && same; ++i)
            same = to_upper(rest[i]) == static_cast<unsigned char>(tag[i]);
        // The byte after the tag keeps short tags from claiming longer ones: "<br>" fails at "<B"
        // because "r" follows, and matches later at "<BR".
        if (same && (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string_view> sniff_mime_type(std::span<const unsigned char> body) {
    if (opens_with_html_tag(body))
        return "text/html";
    for (const auto& signature : kBinarySignatures)
        if (matches(body, signature))
            return signature.mime;
    return std::nullopt;
}

} // namespace kovel
