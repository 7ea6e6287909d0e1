/*
 * Checks that read_request_body drains a GInputStream into a byte vector up to a limit, and hands
 * back nothing on success or a text on failure.
 */
#include "shell/gtk/scheme_request.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

namespace kovel::shell::gtk {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Stream = std::unique_ptr<GInputStream, ObjectUnref>;

// Zeroed memory will do, as only the length matters; the GBytes takes over the g_malloc0 buffer.
Stream memory_stream(std::size_t size) {
    return Stream(g_memory_input_stream_new_from_bytes(g_bytes_new_take(g_malloc0(size), size)));
}

TEST(SchemeRequestBody, IsReadWholeOnlyWithinTheLimit) {
    std::vector<std::uint8_t> body;
    EXPECT_EQ(read_request_body(memory_stream(200'000).get(), body, 200'000), std::nullopt);
    EXPECT_EQ(body.size(), 200'000u);

    body.clear();
    // One byte over is refused, while exactly 200000 passed above: the limit is inclusive.
    EXPECT_EQ(read_request_body(memory_stream(200'001).get(), body, 200'000),
              "the request body is larger than 200000 bytes");
}

TEST(SchemeRequestBody, AReadErrorIsReportedNotTakenForTheEnd) {
    // Reading a folder fails at once (EISDIR).
    Stream folder(g_unix_input_stream_new(open("/", O_RDONLY | O_DIRECTORY), TRUE));
    std::vector<std::uint8_t> body;
    auto error = read_request_body(folder.get(), body, 1024);
    // Stops here without an error, since the next line dereferences it.
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("could not read the request body: ")) << *error;
}

} // namespace
} // namespace kovel::shell::gtk
