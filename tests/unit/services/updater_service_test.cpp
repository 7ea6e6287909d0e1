// The updater service inside the real application, called over the page bridge: its network commands
// run beside everything else, end when their page or the program goes, and download/install through the
// commands as page script calls them.

#include "common/base64.hpp"
#include "http/http_client.hpp"
#include "services/updater/download.hpp"
#include "services/updater/updater.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/services/updater_app_harness.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/temp_folder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <thread>

namespace kovel::services::updater {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using testing::UpdaterApp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kCancelled = "error: " + std::string(kHttpCancelled);

// The calls' answers, each waited for at most `limit` (counted from now, for all of them).
std::vector<std::string> answers(std::vector<std::future<std::string>>& calls, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<std::string> texts;
    for (auto& call : calls)
        texts.push_back(UpdaterApp::answer(call, std::chrono::duration_cast<milliseconds>(std::max(
                                                     deadline - Clock::now(), Clock::duration::zero()))));
    return texts;
}

// Waits until none of the calls has been answered for `quiet`: they are on their way to the server.
void expect_unanswered(std::vector<std::future<std::string>>& calls, milliseconds quiet) {
    std::this_thread::sleep_for(quiet);
    for (auto& call : calls)
        EXPECT_EQ(call.wait_for(milliseconds(0)), std::future_status::timeout);
}

// Expects every call to be answered within `within`, each with the cancellation error.
void expect_cancelled(std::vector<std::future<std::string>>& calls, milliseconds within) {
    for (const auto& answer : answers(calls, within))
        EXPECT_EQ(answer, kCancelled);
}

// Whether an answer is a resource id as the page receives one: a JSON number, whole, from 1 up to the
// largest 32-bit id; not a text, an error ("error: ... status: 404") or an object.
bool is_resource_id(const std::string& answer) {
    const json value = json::parse(answer, nullptr, false);
    return value.is_number_unsigned() && value.get<std::uint64_t>() >= 1 &&
           value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

TEST(UpdaterService, OtherCommandsAreAnsweredWhileUpdateChecksWait) {
    testing::SilentServer silent;
    UpdaterApp app({.endpoint = silent.url("/latest.json"), .insecure_transport = true});
    // More checks than the shell has command threads, each waiting for a server that never answers.
    std::vector<std::future<std::string>> checks;
    for (int i = 0; i < 8; ++i)
        checks.push_back(app.call("plugin:updater|check"));
    expect_unanswered(checks, milliseconds(300));

    auto version = app.call("plugin:app|version");
    EXPECT_EQ(UpdaterApp::answer(version, milliseconds(200)), "\"1.0.4\"");
    auto title = app.call("plugin:window|title");
    EXPECT_EQ(UpdaterApp::answer(title, milliseconds(200)), "\"\"");

    // The program ends: every transfer ends with an error, and the exit does not wait for the server.
    const auto exiting = Clock::now();
    app.exit();
    EXPECT_LT(Clock::now() - exiting, milliseconds(1000));
    expect_cancelled(checks, milliseconds(1000));
}

TEST(UpdaterService, ANewPageEndsTheTransfersOfTheOldOne) {
    testing::SilentServer silent;
    UpdaterApp app({.endpoint = silent.url("/latest.json"), .insecure_transport = true});
    std::vector<std::future<std::string>> old_page;
    old_page.push_back(app.call("plugin:updater|check"));
    old_page.push_back(app.call("plugin:updater|check", {{"timeout", 60'000}}));
    expect_unanswered(old_page, milliseconds(300));
    app.window_event(shell::window_event::NewDocument{});
    expect_cancelled(old_page, milliseconds(500));

    // The new page's own call goes on, until its web view is destroyed.
    std::vector<std::future<std::string>> new_page;
    new_page.push_back(app.call("plugin:updater|check"));
    expect_unanswered(new_page, milliseconds(300));
    app.window_event(shell::window_event::Destroyed{});
    expect_cancelled(new_page, milliseconds(500));
}

TEST(UpdaterService, RequestsBeyondTheLimitAreRefused) {
    testing::SilentServer silent;
    UpdaterApp app({.endpoint = silent.url("/latest.json"), .insecure_transport = true});
    std::vector<std::future<std::string>> checks;
    for (size_t i = 0; i < kMaxUpdateRequests; ++i)
        checks.push_back(app.call("plugin:updater|check"));
    expect_unanswered(checks, milliseconds(300));
    auto one_more = app.call("plugin:updater|check");
    EXPECT_EQ(UpdaterApp::answer(one_more, milliseconds(1000)),
              "error: too many update requests are in progress (at most " +
                  std::to_string(kMaxUpdateRequests) + ")");
    app.exit();
    expect_cancelled(checks, milliseconds(1000));
}

// Events as compared between two downloads of the same file: the pieces' sizes depend on the network,
// so consecutive "Progress" events count as one, with their total.
std::vector<json> summary(const std::vector<json>& events) {
    std::vector<json> summarised;
    for (const auto& event : events) {
        if (event.value("event", "") == "Progress" && !summarised.empty() &&
            summarised.back()["event"] == "Progress") {
            summarised.back()["data"]["chunkLength"] =
                summarised.back()["data"]["chunkLength"].get<std::uint64_t>() +
                event["data"]["chunkLength"].get<std::uint64_t>();
        } else {
            summarised.push_back(event);
        }
    }
    return summarised;
}

// A release served through a proxy (the server itself) for a host that does not exist, signed with a
// key made for the test.
class UpdaterRelease : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signer_ = new testing::MinisignSigner();
        installer_ = {'M', 'Z'};
        for (std::uint32_t i = 0, state = 11; i < 200'000; ++i) {
            state = state * 1103515245 + 12345;
            installer_.push_back(static_cast<std::uint8_t>(state >> 16));
        }
        server_ = new testing::UpdaterTestServer(json::object());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete signer_;
    }
    void SetUp() override { ASSERT_EQ(signer_->problem(), ""); }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    // Serves `installer` at `path`, and a manifest of 1.0.5 that offers it with a signature of `signed_data`.
    static void serve(const std::string& path, const Bytes& installer,
                      std::span<const std::uint8_t> signed_data, double delay = 0) {
        server_->set_routes({{"/latest.json",
                              {{"body",
                                {{"version", "1.0.5"},
                                 {"url", "http://updates.invalid" + path},
                                 {"signature", signer_->sign(signed_data)}}}}},
                             {path, {{"body_base64", base64_encode(installer)}, {"delay", delay}}}});
    }

    static testing::UpdaterDeployment deployment() {
        return {.endpoint = "http://updates.invalid/latest.json",
                .pubkey = signer_->public_key(),
                .insecure_transport = true};
    }

    // Checks through the proxy and returns the update's resource id.
    static std::uint32_t check(UpdaterApp& app, json args = json::object()) {
        args["proxy"] = server_->url("/");
        auto checked = app.call("plugin:updater|check", args);
        const std::string answer = UpdaterApp::answer(checked);
        EXPECT_TRUE(answer.starts_with("{")) << answer;
        server_->take_requests();
        return answer.starts_with("{") ? json::parse(answer)["rid"].get<std::uint32_t>() : 0;
    }

    // The one request the server received since the last call, with its headers as a map.
    static std::pair<json, std::map<std::string, std::string>> last_request() {
        auto requests = server_->take_requests();
        EXPECT_EQ(requests.size(), 1u) << requests;
        if (requests.empty())
            return {};
        std::map<std::string, std::string> headers;
        for (const auto& header : requests.back()["headers"])
            headers[header[0]] = header[1];
        return {requests.back(), headers};
    }

    static inline testing::MinisignSigner* signer_ = nullptr;
    static inline testing::UpdaterTestServer* server_ = nullptr;
    static inline Bytes installer_;
};

TEST_F(UpdaterRelease, DownloadUsesTheChecksHeadersAndProxyButATimeoutOfItsOwn) {
    // The installer is slower to come than the check's limit.
    serve("/slow-installer", installer_, installer_, 0.6);
    UpdaterApp app(deployment());
    const auto rid =
        check(app, {{"headers", json::array({json::array({"X-Token", "from-check"})})}, {"timeout", 300}});

    auto downloaded = app.call("plugin:updater|download", {{"rid", rid}, {"onEvent", "__CHANNEL__:11"}});
    const std::string bytes_rid = UpdaterApp::answer(downloaded);
    EXPECT_TRUE(is_resource_id(bytes_rid)) << bytes_rid;
    auto [request, sent] = last_request();
    EXPECT_EQ(request["path"], "/slow-installer");
    EXPECT_TRUE(request["proxied"].get<bool>());
    EXPECT_EQ(request["host"], "updates.invalid");
    EXPECT_EQ(sent["X-Token"], "from-check");
    EXPECT_EQ(sent["Accept"], "application/octet-stream");
    auto events = app.channel_messages(11);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(summary(events),
              (std::vector<json>{{{"event", "Started"}, {"data", {{"contentLength", installer_.size()}}}},
                                 {{"event", "Progress"}, {"data", {{"chunkLength", installer_.size()}}}},
                                 {{"event", "Finished"}}}));

    // Its own timeout, the whole download long.
    const auto started = Clock::now();
    auto timed_out =
        app.call("plugin:updater|download", {{"rid", rid}, {"onEvent", "__CHANNEL__:12"}, {"timeout", 200}});
    EXPECT_EQ(UpdaterApp::answer(timed_out), "error: Operation timed out after 200 milliseconds");
    EXPECT_LT(Clock::now() - started, milliseconds(200 + 500));
    server_->take_requests();

    // Headers of its own replace the check's, all of them; the proxy stays.
    auto replaced =
        app.call("plugin:updater|download",
                 {{"rid", rid},
                  {"onEvent", "__CHANNEL__:13"},
                  {"headers", json::array({json::array({"X-Other", "1"}), json::array({"x-other", "2"})})}});
    const std::string replaced_rid = UpdaterApp::answer(replaced);
    EXPECT_TRUE(is_resource_id(replaced_rid)) << replaced_rid;
    EXPECT_NE(replaced_rid, bytes_rid) << "a resource of its own";
    auto [replaced_request, replaced_sent] = last_request();
    EXPECT_TRUE(replaced_request["proxied"].get<bool>());
    EXPECT_FALSE(replaced_sent.contains("X-Token")) << replaced_request;
    EXPECT_EQ(replaced_request["headers"].dump().find("\"X-Other\",\"1\"") != std::string::npos &&
                  replaced_request["headers"].dump().find("\"x-other\",\"2\"") != std::string::npos,
              true)
        << replaced_request;
}

TEST_F(UpdaterRelease, DownloadAndInstallStopsAtABadSignatureAndReportsLikeDownload) {
    testing::TempFolder temporary("kovel-updater-tmp");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    Bytes other = installer_;
    other.back() ^= 1;
    serve("/installer", installer_, other);
    UpdaterApp app(deployment());
    const auto rid = check(app);

    auto downloaded = app.call("plugin:updater|download", {{"rid", rid}, {"onEvent", "__CHANNEL__:21"}});
    EXPECT_EQ(UpdaterApp::answer(downloaded), "error: InvalidSignature");
    auto installed =
        app.call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:22"}});
    EXPECT_EQ(UpdaterApp::answer(installed), "error: InvalidSignature");

    auto download_events = app.channel_messages(21);
    auto install_events = app.channel_messages(22);
    ASSERT_FALSE(install_events.empty());
    EXPECT_EQ(install_events.back(), json({{"event", "Finished"}}));
    EXPECT_EQ(summary(install_events), summary(download_events));
    // Nothing was installed, and nothing of the downloads is left: no update folder, no partial file.
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    auto version = app.call("plugin:app|version");
    EXPECT_EQ(UpdaterApp::answer(version), "\"1.0.4\"");
}

TEST_F(UpdaterRelease, HttpDownloadsAreRefusedUnlessInsecureTransportIsAllowed) {
    serve("/installer", installer_, installer_);
    // Insecure transport off: the endpoint is https (and never asked); the offer comes from elsewhere.
    UpdaterApp app({.pubkey = signer_->public_key(), .insecure_transport = false});
    auto offer = std::make_shared<UpdateResource>();
    offer->version = *SemVer::parse("1.0.5");
    offer->download_url = *Url::parse(server_->url("/installer"));
    // Signed for other bytes: were the download made, it would fail otherwise, and install nothing.
    Bytes other = installer_;
    other.back() ^= 1;
    offer->signature = signer_->sign(other);
    offer->product_name = "Kovel Connect";
    const auto rid = app.handle().resources("main")->add(offer);
    server_->take_requests();
    for (const char* command : {"plugin:updater|download", "plugin:updater|download_and_install"}) {
        auto refused = app.call(command, {{"rid", rid}, {"onEvent", "__CHANNEL__:31"}});
        EXPECT_EQ(UpdaterApp::answer(refused), "error: " + std::string(kInsecureDownloadUrl)) << command;
    }
    EXPECT_TRUE(server_->take_requests().empty());
    EXPECT_TRUE(app.channel_messages(31).empty());
}

// A ZIP archive whose top-level setup.exe is a script that writes its arguments, one a line, to `record`.
Bytes installer_archive(const fs::path& record) {
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".part' && mv '" +
                               record.string() + ".part' '" + record.string() + "'\n";
    Bytes buffer(1 << 16);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& [name, content] :
         {std::pair<std::string, std::string>{"readme.txt", "not the installer"}, {"setup.exe", script}}) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

TEST_F(UpdaterRelease, DownloadAndInstallPutsTheInstallerInPlaceRunsItAndEnds) {
    testing::TempFolder scratch("kovel-updater-install");
    const fs::path temporary = scratch.path() / "tmp";
    fs::create_directory(temporary);
    const fs::path record = scratch.path() / "installer-arguments.txt";
    const Bytes archive = installer_archive(record);
    serve("/setup.zip", archive, archive);
    // The program ends itself with code 0 once the installer is started: in a child process here. The
    // test process has no other thread when it forks; the child makes its own.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", temporary.c_str(), 1);
            UpdaterApp app(deployment());
            const auto rid = check(app);
            auto installed = app.call("plugin:updater|download_and_install",
                                      {{"rid", rid}, {"onEvent", "__CHANNEL__:41"}});
            std::fprintf(stderr, "answered: %s\n", UpdaterApp::answer(installed).c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");

    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(fs::exists(record)) << "the installer never ran";
    std::vector<std::string> arguments;
    std::istringstream lines(testing::read_file(record));
    for (std::string line; std::getline(lines, line);)
        arguments.push_back(line);
    ASSERT_GE(arguments.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 4),
              (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
    // One update folder with the extracted archive; the download's own copy is gone.
    std::vector<fs::path> folders{fs::directory_iterator(temporary), fs::directory_iterator()};
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().string().starts_with("Kovel Connect-1.0.5-updater-")) << folders[0];
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "setup.exe"));
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "readme.txt"));
    EXPECT_FALSE(fs::exists(folders[0] / "installer.download"));
}

} // namespace
} // namespace kovel::services::updater
